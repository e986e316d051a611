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

TEST(LogTest, LevelNamesOfTheEnvironment) {
  const struct {
    const char* text;
    port::LogLevel level;
  } cases[] = {
      {"debug", port::LogLevel::kDebug},
      {"INFO", port::LogLevel::kInfo},
      {"Warning", port::LogLevel::kWarning},
      {"error", port::LogLevel::kError},
      {nullptr, port::LogLevel::kWarning},
      {"", port::LogLevel::kWarning},
      {"verbose", port::LogLevel::kWarning},
      {"debugging", port::LogLevel::kWarning},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(unset)");
    EXPECT_EQ(port::ParseLogLevel(c.text), c.level);
  }
}

// x264 at a low bit rate: a VBV underflow for every frame, each with its
// own numbers. Logged once per kind, the count at the flush, and counting
// starts afresh after it; debug messages are never held back.
TEST(LogTest, RepeatedWarningsAreLoggedOnceThenCounted) {
  std::vector<Record> got;
  port::SetLogHandler(Collect, &got);
  EXPECT_TRUE(port::LogWanted(port::LogLevel::kDebug));
  {
    port::RepeatedLog repeats;
    const char* vbv = "VBV underflow (frame %d, %.0f bits)";
    for (int frame = 0; frame < 1207; ++frame) {
      const std::string text = "x264: VBV underflow (frame " +
                               std::to_string(frame) + ", -300 bits)";
      repeats.Log(port::LogLevel::kWarning, vbv, text.c_str());
      if (frame == 5)
        repeats.Log(port::LogLevel::kError, "other %d", "x264: other 1");
    }
    repeats.Log(port::LogLevel::kDebug, "no output", "no output");
    repeats.Log(port::LogLevel::kDebug, "no output", "no output");
    repeats.Flush();
    repeats.Log(port::LogLevel::kWarning, vbv,
                "x264: VBV underflow (frame 0, -1 bits)");
    repeats.Flush();
  }
  port::SetLogHandler(nullptr, nullptr);
  std::vector<std::string> texts;
  for (const Record& r : got) texts.push_back(r.text);
  EXPECT_EQ(texts,
            (std::vector<std::string>{
                "x264: VBV underflow (frame 0, -300 bits)",
                "x264: other 1",
                "no output",
                "no output",
                "x264: VBV underflow (frame 0, -300 bits) (1207 times in all)",
                "x264: VBV underflow (frame 0, -1 bits)",
            }));
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[4].level, port::LogLevel::kWarning);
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
