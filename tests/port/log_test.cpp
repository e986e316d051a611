// The levelled logger: what a host's handler receives, and that replacing
// the handler waits for a call of the old one still running.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "port/log.h"

namespace {

struct Record {
  port::LogLevel level;
  std::string text;
};

void Collect(port::LogLevel level, const char* message, void* user) {
  static_cast<std::vector<Record>*>(user)->push_back({level, message});
}

TEST(LogTest, HandlerReceivesEachLevelWithoutTheTrailingNewline) {
  std::vector<Record> got;
  port::SetLogHandler(Collect, &got);
  EXPECT_FALSE(port::LogSilenced());
  port::LogError("disk %s\n", "full");
  port::LogWarning("%d frames dropped", 3);
  port::LogInfo("opened\r\n");
  port::LogDebug("%s", std::string(2000, 'x').c_str());  // cut, not overrun
  port::Log(port::LogLevel::kInfo, "plain");
  port::SetLogHandler(nullptr, nullptr);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].level, port::LogLevel::kError);
  EXPECT_EQ(got[0].text, "disk full");
  EXPECT_EQ(got[1].level, port::LogLevel::kWarning);
  EXPECT_EQ(got[1].text, "3 frames dropped");
  EXPECT_EQ(got[2].text, "opened");
  EXPECT_EQ(got[3].level, port::LogLevel::kDebug);
  EXPECT_EQ(got[3].text.size(), 1023u);
  EXPECT_EQ(got[4].text, "plain");
  // The tests run with KESTRIUM_QUIET=1: with no handler nothing is seen.
  EXPECT_TRUE(port::LogSilenced());
}

struct Slow {
  std::atomic<bool> entered{false};
  std::atomic<bool> left{false};
};

void SlowHandler(port::LogLevel, const char*, void* user) {
  Slow* slow = static_cast<Slow*>(user);
  slow->entered = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  slow->left = true;
}

TEST(LogTest, ReplacingTheHandlerWaitsForACallInProgress) {
  Slow slow;
  port::SetLogHandler(SlowHandler, &slow);
  std::thread t([] { port::LogWarning("from another thread"); });
  while (!slow.entered) std::this_thread::yield();
  port::SetLogHandler(nullptr, nullptr);
  // The host may now free what the old handler wrote to.
  EXPECT_TRUE(slow.left);
  t.join();
}

}  // namespace
