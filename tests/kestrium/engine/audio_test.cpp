// Audio inputs: the periodic reopen and its hand-over on the audio thread,
// release and reselection racing with it, and a failed open that must not
// stick.
#include <chrono>
#include <thread>

#include "engine_fixture.h"
#include "engine_media.h"

namespace engine_test {
namespace {

using testing_support::WaitUntil;

class AudioInputs : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Start();
    ASSERT_TRUE(OpenDevices(1, 320, 240, 333333, true));
  }
};

TEST_F(AudioInputs, ReopenHandsOverOnTheFirstBlockOfTheNewHandle) {
  observer_.takeAudioHandles = true;
  ASSERT_EQ(engine_->ReopenAudioDevice(), 1);
  // One reopen at a time.
  EXPECT_EQ(engine_->ReopenAudioDevice(), 0);
  ASSERT_TRUE(
      WaitUntil([&] { return observer_.handedAudio().size() == 1; }, 30000));
  ASSERT_NE(observer_.handedAudio()[0], nullptr);
  engine_->CloseAudioHandle(observer_.handedAudio()[0]);
  // The new handle is the current one: levels still arrive and a further
  // reopen is possible.
  EXPECT_EQ(engine_->ReopenAudioDevice(), 1);
  ASSERT_TRUE(
      WaitUntil([&] { return observer_.handedAudio().size() == 2; }, 30000));
  engine_->CloseAudioHandle(observer_.handedAudio()[1]);
}

// A recording keeps its sound across a hand-over: the audio track lasts as
// long as the picture. On the virtual clock, so that only a lost hand-over
// (and no loaded machine) can part the tracks.
TEST_F(AudioInputs, RecordingKeepsItsSoundAcrossAHandOver) {
  TearDown();
  Start(kVirtualClock);
  // 25 frames a second: frame times fall on the whole seconds.
  ASSERT_TRUE(OpenDevices(1, 320, 240, 400000, true));
  int err = 0;
  ASSERT_EQ(engine_->StartRecord(&err), 1);
  ASSERT_TRUE(WaitForRecorded(1.0, 120000));
  // Nobody takes the old handle: the engine closes it itself.
  ASSERT_EQ(engine_->ReopenAudioDevice(), 1);
  ASSERT_TRUE(
      WaitUntil([&] { return observer_.closeAudioAsks() == 1; }, 120000));
  ASSERT_TRUE(WaitForRecorded(2.5, 120000));
  EXPECT_EQ(engine_->ReopenAudioDevice(), 1);  // the hand-over happened
  ASSERT_TRUE(WaitForRecorded(3.0, 120000));
  engine_->StopRecord();
  const std::string path = engine_->GetRecordPath().toStdString();
  const StreamInfo video = Probe(path, "v");
  const StreamInfo audio = Probe(path, "a");
  EXPECT_EQ(audio.codec, "aac");
  EXPECT_NEAR(audio.duration, video.duration, 0.1);
  // The new input's sound goes where it was captured, neither earlier nor
  // later: each flash keeps its beep after the hand-overs too (the beep is
  // as late as the AAC encoder's priming of 1024 samples, to within the
  // 5 ms the beep is found in).
  const std::vector<double> offsets =
      BeepOffsets(FlashTimes(VideoLuma(path)), BeepTimes(DecodeAudio(path)));
  ASSERT_GE(offsets.size(), 2u);
  for (double offset : offsets) EXPECT_NEAR(offset, kAacPriming, 0.006);
}

// Releasing or reselecting while a reopened handle hands over on its audio
// thread must neither hang nor leave the pending handle behind.
TEST_F(AudioInputs, ReleaseAndReselectRaceTheHandOver) {
  observer_.takeAudioHandles = true;
  size_t closed = 0;  // handed-over handles closed so far
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(engine_->ReopenAudioDevice(), 1) << i;
    std::this_thread::sleep_for(std::chrono::milliseconds((i * 7) % 30));
    if (i % 2) {
      engine_->ReleaseAudioDevice();
      EXPECT_EQ(engine_->GetAudioDeviceIndex(), -1);
    }
    ASSERT_EQ(engine_->SelectAudioDevice(i % 2 ? 0 : -5), i % 2 ? 1 : 0);
    if (!(i % 2)) {
      ASSERT_EQ(engine_->SelectAudioDevice(0), 1);
    }
    const std::vector<void*> handed = observer_.handedAudio();
    for (; closed < handed.size(); ++closed) {
      engine_->CloseAudioHandle(handed[closed]);
    }
  }
  // After a release no handle of the old input is handed over any more.
  engine_->ReleaseAudioDevice();
  const std::vector<void*> left = observer_.handedAudio();
  for (; closed < left.size(); ++closed)
    engine_->CloseAudioHandle(left[closed]);
  const size_t handed = left.size();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(observer_.handedAudio().size(), handed);
  EXPECT_EQ(engine_->GetAudioLevel(), 0);
}

TEST_F(AudioInputs, FailedOpenForgetsTheChoice) {
  EXPECT_EQ(engine_->SelectAudioDevice(99), 0);
  EXPECT_EQ(engine_->GetAudioDeviceIndex(), -1);
  EXPECT_EQ(engine_->SetAudioMonitor(true), 0);
  // Choosing the working input again really opens it.
  ASSERT_EQ(engine_->SelectAudioDevice(0), 1);
  EXPECT_EQ(engine_->GetAudioDeviceIndex(), 0);
  EXPECT_EQ(observer_.audioSelections().back(), 0);
}

}  // namespace
}  // namespace engine_test
