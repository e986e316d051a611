// Recording from the synthetic devices into MP4, read back with ffprobe and
// ffmpeg. The engine's logic (the flash of the picture on the beep of the
// sound, frames dropped or put twice against a drifting clock, the tail
// estimate) is checked on the stand-in's virtual clock, where it does not
// depend on how fast this machine is; one recording runs on the real clock
// from end to end, with bounds a loaded machine still meets.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "early_sound.h"
#include "engine_fixture.h"
#include "engine_media.h"
#include "port/ticks.h"

namespace engine_test {
namespace {

// How long a recording may take to hold what a test waits for, on a
// loaded machine with sanitizers.
constexpr int kRecordTimeoutMs = 240000;

// Bytes of the top-level boxes after the last "mdat": what the muxer wrote
// at the end (the moov); 0 when the file cannot be walked.
uint64_t TailBytes(const std::string& path) {
  const std::string data = testing_support::ReadFile(path);
  auto be = [&](size_t at, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | uint8_t(data[at + i]);
    return v;
  };
  uint64_t tail = 0;
  size_t at = 0;
  while (at + 8 <= data.size()) {
    uint64_t size = be(at, 4);
    const std::string type = data.substr(at + 4, 4);
    if (size == 1 && at + 16 <= data.size()) size = be(at + 8, 8);
    if (size == 0) size = data.size() - at;
    if (size < 8 || at + size > data.size()) return 0;
    tail = type == "mdat" ? 0 : tail + size;
    at += size;
  }
  return tail;
}

class Recording : public EngineTest {};

// The one recording on the real clock: whatever the machine's load does to
// the capture, the file decodes, keeps the capture's rate, holds the time
// it ran, and its tracks end together. The capture library queues about a
// second of pictures and sound while the engine's threads wait for the
// CPU, so a loaded machine delays them but loses none.
TEST_F(Recording, RealTimeRecordingDecodesAndKeepsPace) {
  constexpr double kFrame = 1.0 / 30.0;
  Start();
  ASSERT_TRUE(OpenDevices(0, 640, 360, 333333, true));
  settings_->SetH264Quality(2);
  settings_->SetH264KeyFrame(30);
  int err = 0, bps = 0;
  double fps = 0;
  engine_->GetStatistics(&bps, &fps);  // starts a fresh window
  const uint64_t t0 = port::TickCount64();
  ASSERT_EQ(engine_->StartRecord(&err), 1);
  const uint64_t started = port::TickCount64();
  // Real time has to pass: that is what this recording is about. The
  // statistics' window of five seconds is renewed once the recording runs
  // (the start, which opens the encoders, may take seconds on a loaded
  // machine), and the rate is read over the next one.
  std::this_thread::sleep_for(std::chrono::milliseconds(5000));
  engine_->GetStatistics(&bps, &fps);
  std::this_thread::sleep_for(std::chrono::milliseconds(5000));
  engine_->GetStatistics(&bps, &fps);
  const double recorded = (port::TickCount64() - started) / 1000.0;
  engine_->StopRecord();
  const double wall = (port::TickCount64() - t0) / 1000.0;
  // The capture never runs faster than its rate, and a loaded machine
  // delays its pictures by no more than the library's queue of a second
  // (six frames a second over the window) without losing them.
  EXPECT_GT(fps, 24.0);
  EXPECT_LE(fps, 31.5);
  EXPECT_GT(bps, 0);
  const std::string path = engine_->GetRecordPath().toStdString();
  ASSERT_FALSE(path.empty());
  EXPECT_FALSE(std::filesystem::exists(path + ".info"));
  // The tail estimate (8 bytes a sample and 2 KiB) is close to what the
  // stop wrote after the media data: the muxer's index of this file runs a
  // few percent over it, which the disk guard's 60 s of room absorbs.
  const uint64_t tail = TailBytes(path);
  EXPECT_GT(tail, 0u);
  EXPECT_NEAR(double(engine_->GetMp4TailSize()), double(tail), tail * 0.1);

  const StreamInfo video = Probe(path, "v");
  const StreamInfo audio = Probe(path, "a");
  EXPECT_EQ(video.codec, "h264");
  EXPECT_EQ(audio.codec, "aac");
  EXPECT_EQ(video.width, 640);
  EXPECT_EQ(video.height, 360);
  // One frame of duration each. The picture lasts as long as the
  // recording ran between the start's return and the stop, never longer
  // than the whole of it, and the pictures still on their way at the stop
  // are a fraction of the library's queue.
  EXPECT_NEAR(double(video.frames) * kFrame, video.duration, kFrame);
  EXPECT_LE(video.duration, wall + 4 * kFrame);
  EXPECT_GE(video.duration, recorded - 15 * kFrame);
  // The tracks end together but for the frame under way at the stop, the
  // frame the audio encoder still holds and a block of the sound.
  EXPECT_NEAR(audio.duration, video.duration, 3 * kFrame);
  std::string errors;
  EXPECT_TRUE(DecodesCleanly(path, &errors)) << errors;
}

// Holds the capture's callback thread inside the preview's question for a
// renderer, which the engine asks every two seconds while the renderer is
// missing (one renderer only, the monitor off and on again): the frames
// then wait in the capture queue, as behind a slow encode on a busy
// machine. A thread still held when the test ends is let go first.
class HeldCallback : public Recording {
 protected:
  void SetUp() override {
    Recording::SetUp();
    observer_.onRendererMissing = [this] { Hold(); };
  }
  void TearDown() override {
    Release();
    Recording::TearDown();
  }
  // The engine with its devices open (640x360 at 30 fps, with sound, best
  // speed) and no renderer, once the sound flows: on a busy machine the
  // audio input may start well after the pictures, and a picture captured
  // before it has no sound to keep.
  bool OpenWithoutRenderer() {
    Start("[Library]\nRendererLimit=1\n");
    if (!OpenDevices(0, 640, 360, 333333, true)) return false;
    engine_->SetMonitorPower(false);
    engine_->SetMonitorPower(true);
    settings_->SetH264Quality(2);
    return testing_support::WaitUntil(
        [&] { return engine_->GetAudioLevel() > 0; }, 30000);
  }
  // Waits until the next question holds the thread; false after 30 s.
  bool HoldNext() {
    std::unique_lock<std::mutex> lock(mutex_);
    armed_ = true;
    return changed_.wait_for(lock, std::chrono::seconds(30),
                             [&] { return holding_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  // When the held thread went on again (the epoch before).
  std::chrono::steady_clock::time_point ResumedAt() {
    std::lock_guard<std::mutex> lock(mutex_);
    return resumedAt_;
  }

 private:
  void Hold() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!armed_) return;
    armed_ = false;
    holding_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    resumedAt_ = std::chrono::steady_clock::now();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false, holding_ = false, released_ = false;
  std::chrono::steady_clock::time_point resumedAt_;
};

// A stop that comes while the capture's callback thread is held up still
// takes every frame captured before it: the frames that wait in the
// capture queue reach the file and the picture ends with the sound.
TEST_F(HeldCallback, StopTakesTheFramesStillQueued) {
  constexpr double kFrame = 1.0 / 30.0;
  ASSERT_TRUE(OpenWithoutRenderer());
  int err = 0;
  ASSERT_EQ(engine_->StartRecord(&err), 1);
  // About 0.6 s of frames queue up behind the held thread.
  ASSERT_TRUE(HoldNext());
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  // Let go only once the stop is under way (a stop that does not wait for
  // the queue is over by then on any machine).
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Release();
  });
  const auto stopBegan = std::chrono::steady_clock::now();
  engine_->StopRecord();
  const std::chrono::duration<double> stopTook =
      std::chrono::steady_clock::now() - stopBegan;
  release.join();
  const std::string path = engine_->GetRecordPath().toStdString();
  ASSERT_FALSE(path.empty());
  const StreamInfo video = Probe(path, "v");
  const StreamInfo audio = Probe(path, "a");
  // The sound ran on meanwhile on a thread of its own: the picture is as
  // long, where a stop that dropped the queue would end it 0.6 s sooner.
  // The stop waits for the queue 2 s at most: a machine that cannot encode
  // the queued frames by then (ThreadSanitizer beside two CPU loops a core)
  // ends the picture sooner, never later. A stop that drops the queue
  // never waits that long.
  if (stopTook.count() < 2.0) {
    EXPECT_NEAR(video.duration, audio.duration, 3 * kFrame);
  } else {
    EXPECT_LE(video.duration, audio.duration + 3 * kFrame);
  }
}

// On a busy machine the first picture of a recording may reach the engine
// after blocks of sound captured later than it, even after the start: the
// sound from that picture on is kept (from between recordings, and until
// the picture comes), not dropped for a silence in its place. The callback
// thread is held from 0.3 s before the start to 0.6 s after it, so the
// file's first picture is one captured 0.3 s before the start.
TEST_F(HeldCallback, SoundAheadOfTheFirstPictureIsKept) {
  ASSERT_TRUE(OpenWithoutRenderer());
  ASSERT_TRUE(HoldNext());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int err = 0;
  ASSERT_EQ(engine_->StartRecord(&err), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  Release();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const auto stopAt = std::chrono::steady_clock::now();
  engine_->StopRecord();
  const std::string path = engine_->GetRecordPath().toStdString();
  ASSERT_FALSE(path.empty());
  // The tone is heard from the start of the file but for the encoder's
  // priming; a feed that dropped the blocks before the first picture
  // leaves the 0.9 s of the hold silent, and one that kept only those
  // since the start the 0.3 s before it. The feed keeps the sound of the
  // last two seconds before the first picture comes, longer than a
  // picture waits in the capture queue; on a busy machine the test's hold
  // itself may outlast them (the start alone can take a second under a
  // sanitizer), and then only the sound older than those two seconds may
  // be missing. The file's sound runs from the held picture's capture to
  // the stop, which tells how long before its going on that was.
  const AudioTrack sound = DecodeAudio(path);
  const double held =
      sound.End() - std::chrono::duration<double>(stopAt - ResumedAt()).count();
  const double kept = EarlySound::kMaxBytes / (48000.0 * 4);
  const double older = std::max(0.0, held - kept);
  EXPECT_LE(LeadingSilence(sound), 0.05 + older)
      << "the held picture went on " << held << " s after its capture";
}

// On the virtual clock the picture and the sound of the file stay exactly
// together: nothing dropped or put twice, the tracks equally long, and each
// flash of the picture on the beep of the sound.
TEST_F(Recording, FlashFallsOnTheBeep) {
  // 25 frames a second: frame times fall on the whole seconds.
  constexpr double kFrame = 1.0 / 25.0;
  Start(kVirtualClock);
  ASSERT_TRUE(OpenDevices(0, 640, 360, 400000, true));
  settings_->SetH264Quality(2);
  settings_->SetH264KeyFrame(25);
  int err = 0;
  ASSERT_EQ(engine_->StartRecord(&err), 1);
  ASSERT_TRUE(WaitForRecorded(6.0, kRecordTimeoutMs));
  engine_->StopRecord();
  const std::string path = engine_->GetRecordPath().toStdString();
  ASSERT_FALSE(path.empty());
  EXPECT_FALSE(std::filesystem::exists(path + ".info"));
  uint64_t duplicated = 0, dropped = 0;
  engine_->GetSyncCounts(&duplicated, &dropped);
  EXPECT_EQ(duplicated, 0u);
  EXPECT_EQ(dropped, 0u);

  const StreamInfo video = Probe(path, "v");
  const StreamInfo audio = Probe(path, "a");
  EXPECT_EQ(video.codec, "h264");
  EXPECT_EQ(audio.codec, "aac");
  EXPECT_GE(video.duration, 6.0 - kFrame);
  EXPECT_NEAR(double(video.frames) * kFrame, video.duration, kFrame);
  // The tracks end together but for the event under way at the stop and
  // the frame the audio encoder still holds.
  EXPECT_NEAR(audio.duration, video.duration, 2 * kFrame);
  std::string errors;
  EXPECT_TRUE(DecodesCleanly(path, &errors)) << errors;

  const std::vector<double> flashes = FlashTimes(VideoLuma(path));
  const AudioTrack sound = DecodeAudio(path);
  const std::vector<double> beeps = BeepTimes(sound);
  ASSERT_GE(flashes.size(), 5u);
  ASSERT_GE(beeps.size(), 5u);
  for (size_t i = 1; i < flashes.size(); ++i) {
    EXPECT_NEAR(flashes[i] - flashes[i - 1], 1.0, 0.002);
  }
  // The sound of the file begins at its first picture, to the sample: each
  // flash has its beep, as late as the AAC encoder's priming of 1024
  // samples, to within the 5 ms the beep is found in. A flash in the last
  // frame has its beep after the sound's end, which may lie up to two
  // frames before the picture's.
  const std::vector<double> heard =
      FlashesWithinSound(flashes, sound, kAacPriming);
  EXPECT_GE(heard.size() + 1, flashes.size());
  const std::vector<double> offsets = BeepOffsets(heard, beeps);
  EXPECT_EQ(offsets.size(), heard.size());
  for (double offset : offsets) EXPECT_NEAR(offset, kAacPriming, 0.006);
}

// A video clock that runs fast or slow against the audio clock: the engine
// drops or puts twice just the frames the drift makes up, counts them, and
// the tracks of the file end together.
TEST_F(Recording, ClockDriftIsAbsorbedAndCounted) {
  constexpr double kFrame = 1.0 / 30.0;
  struct Case {
    int ppm;
    bool drops;  // else duplicates
  };
  for (const Case& c : {Case{80000, true}, Case{-80000, false}}) {
    SCOPED_TRACE(c.ppm);
    TearDown();
    Start(std::string(kVirtualClock) +
          "[Video0]\nDriftPpm=" + std::to_string(c.ppm) + "\n");
    ASSERT_TRUE(OpenDevices(1, 320, 240, 333333, true));
    settings_->SetH264Quality(2);
    int err = 0;
    ASSERT_EQ(engine_->StartRecord(&err), 1);
    // 8 % is a frame every 12 or 13; the rule lets three pass first. Six
    // corrections are about three seconds in.
    uint64_t duplicated = 0, dropped = 0;
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] {
          engine_->GetSyncCounts(&duplicated, &dropped);
          return (c.drops ? dropped : duplicated) >= 6;
        },
        kRecordTimeoutMs));
    engine_->StopRecord();
    engine_->GetSyncCounts(&duplicated, &dropped);
    EXPECT_EQ(c.drops ? duplicated : dropped, 0u);
    const std::string path = engine_->GetRecordPath().toStdString();
    const StreamInfo video = Probe(path, "v");
    const StreamInfo audio = Probe(path, "a");
    // Without the rule the tracks would end six frames and more apart; with
    // it they stay within the three the rule allows (and the frame or block
    // under way at the stop).
    EXPECT_NEAR(video.duration, audio.duration, 4 * kFrame);
    std::string errors;
    EXPECT_TRUE(DecodesCleanly(path, &errors)) << errors;
  }
}

}  // namespace
}  // namespace engine_test
