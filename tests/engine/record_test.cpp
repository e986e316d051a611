// Recording from the synthetic devices into MP4, read back with ffprobe and
// ffmpeg: codecs, duration and frame count, the flash of the picture
// against the beep of the sound, clock drift, and start/stop cycles while
// frames flow.
#include <chrono>
#include <filesystem>
#include <set>
#include <cmath>
#include <thread>

#include "engine_fixture.h"
#include "engine_media.h"
#include "port/ticks.h"

namespace engine_test {
namespace {

constexpr double kFrame = 1.0 / 30.0;
// The synthetic input's tone is at -12 dBFS (RMS about 5800) and its beep
// at -6 dBFS (RMS about 11600).
constexpr double kBeepRms = 8700;
constexpr double kToneRms = 7000;

// Times (seconds from the track's first frame) of the frames where the
// picture turns white: the synthetic device flashes on each whole second.
std::vector<double> FlashTimes(const LumaTrack& track) {
  std::vector<double> times;
  for (size_t i = 1; i < track.luma.size() && i < track.times.size(); ++i) {
    if (track.luma[i] > 200 && track.luma[i - 1] < 200) {
      times.push_back(track.times[i]);
    }
  }
  return times;
}

// Times (seconds, in the file's time line) where the beep starts: the
// short-time level jumps well above the tone's.
std::vector<double> BeepTimes(const AudioTrack& track) {
  std::vector<double> times;
  const size_t window = 240;  // 5 ms
  bool inBeep = false;
  for (size_t start = 0; start + window <= track.samples.size();
       start += window) {
    double sum = 0;
    for (size_t i = start; i < start + window; ++i) {
      sum += double(track.samples[i]) * track.samples[i];
    }
    const double rms = std::sqrt(sum / window);
    if (!inBeep && rms > kBeepRms) {
      times.push_back(track.start + double(start) / 48000.0);
      inBeep = true;
    } else if (inBeep && rms < kToneRms) {
      inBeep = false;
    }
  }
  return times;
}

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

class Recording : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
  }
};

TEST_F(Recording, TenSecondsDecodeWithTheFlashOnTheBeep) {
  Start();
  ASSERT_TRUE(OpenDevices(0, 640, 360, 333333, true));
  settings_->SetH264Quality(2);
  settings_->SetH264KeyFrame(30);
  int err = 0;
  int bps = 0;
  double fps = 0;
  engine_->GetStatistics(&bps, &fps);  // starts a fresh window
  ASSERT_EQ(engine_->StartRecord(&err), 1);
  // Frames are fed from the end of the start to the beginning of the stop.
  const uint64_t t0 = port::TickCount64();
  std::this_thread::sleep_for(std::chrono::milliseconds(6000));
  engine_->GetStatistics(&bps, &fps);
  EXPECT_NEAR(fps, 30.0, 3.0);
  EXPECT_GT(bps, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(4000));
  const double wall = (port::TickCount64() - t0) / 1000.0;
  engine_->StopRecord();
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
  // One frame of duration each, and every frame of the ten seconds there
  // (a frame more or less at either end). On a loaded machine the capture
  // may lose frames; the synchronisation then puts frames twice once the
  // picture lags by more than three, so the lag stays bounded.
  EXPECT_NEAR(double(video.frames) * kFrame, video.duration, kFrame);
  const double lag = wall / kFrame - double(video.frames);
  EXPECT_LE(lag, 5.0);
  EXPECT_GE(lag, -2.0);
  // Several frames lost at once can put the picture up to six behind
  // before the duplicates catch up.
  const double tolerance = lag < 2.0 ? kFrame : 6 * kFrame;
  if (lag >= 2.0) {
    printf("the capture lost frames: %.1f behind; tolerance %.0f ms\n", lag,
           tolerance * 1000);
  }
  EXPECT_NEAR(audio.duration, video.duration, tolerance + kFrame);
  std::string errors;
  EXPECT_TRUE(DecodesCleanly(path, &errors)) << errors;

  const std::vector<double> flashes = FlashTimes(VideoLuma(path));
  const std::vector<double> beeps = BeepTimes(DecodeAudio(path));
  // A flash is one frame: a lost frame can take one with it.
  ASSERT_GE(flashes.size(), 5u);
  ASSERT_GE(beeps.size(), 8u);
  // Each flash has its beep within one frame (when no frame was lost).
  for (double f : flashes) {
    double nearest = 1e9;
    for (double b : beeps) nearest = std::min(nearest, std::fabs(b - f));
    EXPECT_LE(nearest, tolerance) << "flash at " << f;
  }
}

}  // namespace
}  // namespace engine_test

namespace engine_test {
namespace {

// A video clock that runs fast or slow against the audio clock: frames are
// dropped or put twice, counted, and the picture keeps pace with the sound.
TEST_F(Recording, ClockDriftIsAbsorbedAndCounted) {
  struct Case {
    int ppm;
    bool drops;  // else duplicates
  };
  for (const Case& c : {Case{80000, true}, Case{-80000, false}}) {
    SCOPED_TRACE(c.ppm);
    TearDown();
    Start("[Video0]\nDriftPpm=" + std::to_string(c.ppm) + "\n");
    ASSERT_TRUE(OpenDevices(1, 320, 240, 333333, true));
    settings_->SetH264Quality(2);
    const std::string path = Record(5000);
    ASSERT_FALSE(path.empty());
    uint64_t duplicated = 0, dropped = 0;
    engine_->GetSyncCounts(&duplicated, &dropped);
    // 5 s at 8 % is 400 ms, twelve frames; the rule lets three pass.
    if (c.drops) {
      EXPECT_GE(dropped, 1u);
      EXPECT_EQ(duplicated, 0u);
    } else {
      EXPECT_GE(duplicated, 1u);
      EXPECT_EQ(dropped, 0u);
    }
    const StreamInfo video = Probe(path, "v");
    const StreamInfo audio = Probe(path, "a");
    // Without the rule the tracks would end twelve frames apart.
    EXPECT_NEAR(video.duration, audio.duration, 5 * kFrame);
    std::string errors;
    EXPECT_TRUE(DecodesCleanly(path, &errors)) << errors;
  }
}

}  // namespace
}  // namespace engine_test
