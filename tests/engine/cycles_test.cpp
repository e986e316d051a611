// Recordings started and stopped again and again while the capture and
// audio threads deliver: run under ThreadSanitizer as well.
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "engine_fixture.h"
#include "engine_media.h"

namespace engine_test {
namespace {

class Cycles : public EngineTest {};

TEST_F(Cycles, FiftyStartStopCyclesWhileFramesFlow) {
  Start();
  ASSERT_TRUE(OpenDevices(1, 320, 240, 333333, true));
  settings_->SetH264Quality(2);
  std::set<std::string> paths;
  for (int i = 0; i < 50; ++i) {
    int err = 0;
    ASSERT_EQ(engine_->StartRecord(&err), 1) << "cycle " << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    engine_->StopRecord();
    paths.insert(engine_->GetRecordPath().toStdString());
  }
  EXPECT_EQ(observer_.started().size(), 50u);
  EXPECT_EQ(observer_.stopped(), 50);
  EXPECT_EQ(paths.size(), 50u);  // never the same file twice
  for (const std::string& p : paths) {
    EXPECT_FALSE(std::filesystem::exists(p + ".info")) << p;
  }
  std::string errors;
  EXPECT_TRUE(DecodesCleanly(*paths.begin(), &errors)) << errors;
  EXPECT_TRUE(DecodesCleanly(*paths.rbegin(), &errors)) << errors;
  EXPECT_EQ(engine_->IsRecording(), 0);
}

}  // namespace
}  // namespace engine_test
