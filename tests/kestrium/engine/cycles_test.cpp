// Recordings started and stopped again and again while the capture and
// audio threads deliver: run under ThreadSanitizer as well. Each recording
// is stopped once the engine has fed it some picture and sound (on the
// virtual clock, frames and blocks come in time order however loaded the
// machine), so every file has both tracks to decode.
#include <filesystem>
#include <set>

#include "engine_fixture.h"
#include "engine_media.h"

namespace engine_test {
namespace {

class Cycles : public EngineTest {};

TEST_F(Cycles, FiftyStartStopCyclesWhileFramesFlow) {
  Start(kVirtualClock);
  ASSERT_TRUE(OpenDevices(1, 320, 240, 333333, true));
  settings_->SetH264Quality(2);
  std::set<std::string> paths;
  for (int i = 0; i < 50; ++i) {
    int err = 0;
    ASSERT_EQ(engine_->StartRecord(&err), 1) << "cycle " << i;
    // Six frames and blocks in time order hold both (about 80 ms).
    ASSERT_TRUE(
        testing_support::WaitUntil([&] { return RecordedUnits() >= 6; }, 60000))
        << "cycle " << i;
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
