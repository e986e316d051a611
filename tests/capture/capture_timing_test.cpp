// Timing of the synthetic devices: frames paced on absolute deadlines at
// the asked rate (and off it by the configured drift), a flash once per
// second, audio blocks that carry the tone, and the beep on the same
// instants as the flash. Bounds are generous: they catch a wrong rate,
// accumulating drift or a misaligned beep, not scheduler noise.
#include <cmath>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "capture_test_util.h"

namespace {

using capture_test::Frame;
using capture_test::FrameBytes;
using capture_test::FrameSink;
using capture_test::Library;
using capture_test::NowNs;
using capture_test::OpenAudio;
using capture_test::OpenVideo;
using capture_test::SimFile;

std::vector<Frame> RunFor(int duration, int ms) {
  VQSVideoCaptureHandle h = OpenVideo();
  EXPECT_EQ(VQS_SetVideoCaptureFormat(h, 3, 64, 48, duration), 1);
  FrameSink sink(FrameBytes(3, 64, 48), 100000);
  VQS_SetVideoCaptureCallback(h, FrameSink::Callback, &sink);
  EXPECT_EQ(VQS_StartVideoCapture(h), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  VQS_CloseVideoCapture(h);
  return sink.Take();
}

void ExpectPaced(const std::vector<Frame>& frames, double periodNs, double tolerance) {
  ASSERT_GE(frames.size(), 20u);
  // The rate is the least-squares slope of arrival time over frame number
  // (the first frame, delayed by the thread start, left out): one late
  // wake-up barely moves it, a wrong period or an accumulating drift does.
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  const double t0 = static_cast<double>(frames[1].arrivalNs);
  for (size_t i = 1; i < frames.size(); ++i) {
    const double x = static_cast<double>(i), y = static_cast<double>(frames[i].arrivalNs) - t0;
    n += 1;
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  EXPECT_NEAR(slope / periodNs, 1.0, tolerance) << "mean interval " << slope << " ns";
  uint64_t worst = 0;
  for (size_t i = 2; i < frames.size(); ++i)
    worst = std::max(worst, frames[i].arrivalNs - frames[i - 1].arrivalNs);
  EXPECT_LT(static_cast<double>(worst), 3 * periodNs + 20e6) << "longest gap " << worst << " ns";
}

TEST(CaptureTimingTest, FramesArriveAtTheAskedRate) {
  Library lib;
  struct Case {
    int duration;
    double periodNs;
  } cases[] = {{333333, 33333300.0}, {166667, 16666700.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.duration);
    ExpectPaced(RunFor(c.duration, 1100), c.periodNs, 0.01);
  }
}

TEST(CaptureTimingTest, DriftMakesTheDeviceClockRunFast) {
  SimFile sim("[Video0]\nDriftPpm=50000\n");  // 5 % fast
  Library lib;
  ExpectPaced(RunFor(166667, 1100), 16666700.0 / 1.05, 0.01);
}

// Goertzel power of one frequency over the left channel of a block.
double Power(const int16_t* pcm, int frames, double hz) {
  const double k = 2 * std::cos(2 * M_PI * hz / 48000);
  double s1 = 0, s2 = 0;
  for (int i = 0; i < frames; ++i) {
    const double s = pcm[2 * i] + k * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - k * s1 * s2;
}

struct AudioLog {
  std::mutex mutex;
  uint64_t firstNs = 0;
  std::vector<int16_t> samples;  // interleaved, all blocks in order
  std::vector<int> levels;
  std::vector<int> sizes;
  uint64_t lastArrival = 0;
};

void LogPcm(const unsigned char* pcm, int bytes, void* user) {
  auto* log = static_cast<AudioLog*>(user);
  const uint64_t now = NowNs();
  std::lock_guard<std::mutex> lock(log->mutex);
  const auto* s = reinterpret_cast<const int16_t*>(pcm);
  log->samples.insert(log->samples.end(), s, s + bytes / 2);
  log->sizes.push_back(bytes);
  log->lastArrival = now;
}

void LogLevel(int level, void* user) {
  auto* log = static_cast<AudioLog*>(user);
  std::lock_guard<std::mutex> lock(log->mutex);
  log->levels.push_back(level);
}

TEST(CaptureTimingTest, BeepAndFlashFallOnTheSameInstants) {
  Library lib;
  VQSVideoCaptureHandle h = OpenVideo();
  VQSAudioCaptureHandle a = OpenAudio();
  ASSERT_TRUE(h && a);
  ASSERT_EQ(VQS_SetVideoCaptureFormat(h, 7, 64, 48, 166667), 1);
  ASSERT_EQ(VQS_SetAudioCaptureFormat3(a, 48000, 2, 1024, 10), 1);
  FrameSink sink(FrameBytes(7, 64, 48), 100000);
  AudioLog log;
  VQS_SetVideoCaptureCallback(h, FrameSink::Callback, &sink);
  VQS_SetAudioCaptureCallback3(a, LogPcm, &log);
  VQS_SetAudioMeterCallback3(a, LogLevel, &log);
  ASSERT_EQ(VQS_StartAudioCapture3(a), 1);
  ASSERT_EQ(VQS_StartVideoCapture(h), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(2300));
  VQS_CloseVideoCapture(h);
  VQS_CloseAudioCapture3(a);

  // Flash frames: about one per second.
  std::vector<uint64_t> flashes;
  for (const Frame& f : sink.Take()) {
    if (capture_test::IsFlash(7, 64, 48, f.bytes.data())) flashes.push_back(f.arrivalNs);
  }
  ASSERT_GE(flashes.size(), 2u);
  for (size_t i = 1; i < flashes.size(); ++i)
    EXPECT_NEAR((flashes[i] - flashes[i - 1]) / 1e6, 1000.0, 40.0);

  std::lock_guard<std::mutex> lock(log.mutex);
  for (int s : log.sizes) EXPECT_EQ(s, 4096);
  EXPECT_EQ(log.levels.size(), log.sizes.size());
  // Per block: tone or beep, and the level that goes with it.
  const size_t blocks = log.sizes.size();
  ASSERT_GE(blocks, 80u);
  std::vector<uint64_t> beepStarts;
  bool inBeep = false;
  for (size_t b = 0; b < blocks; ++b) {
    const int16_t* block = log.samples.data() + b * 2048;
    const double tone = Power(block, 1024, 1000), beep = Power(block, 1024, 3000);
    const int level = log.levels[b];
    EXPECT_TRUE(level == 25 || level == 50 || (level > 25 && level < 50)) << level;
    // Left and right carry the same sound.
    EXPECT_EQ(block[0], block[1]);
    if (beep > 10 * tone && !inBeep && b > 0) {
      // Find the first beep sample inside the block: a sample louder than
      // the tone's peak marks the switch.
      int first = 0;
      while (first < 1024 && std::abs(block[2 * first]) <= 8200) ++first;
      // Its time: the block arrived when its last sample was captured.
      const uint64_t blockEnd = log.lastArrival -
                                static_cast<uint64_t>((blocks - 1 - b) * 1024 * 1e9 / 48000);
      beepStarts.push_back(blockEnd - static_cast<uint64_t>((1024 - first) * 1e9 / 48000));
    }
    inBeep = beep > 10 * tone;
    // Blocks of one sound only carry its level: -12 dBFS tone, -6 dBFS beep.
    if (beep < tone * 1e-4) {
      EXPECT_EQ(level, 25);
    }
    if (tone < beep * 1e-4) {
      EXPECT_EQ(level, 50);
    }
  }
  ASSERT_GE(beepStarts.size(), 2u);
  // Each flash has a beep within a frame interval and some scheduling
  // slack of it.
  // Flashes while the audio ran (a beep already under way in the first
  // block has no start to measure).
  const uint64_t audioStart =
      log.lastArrival - static_cast<uint64_t>(blocks * 1024 * 1e9 / 48000);
  int compared = 0;
  for (uint64_t f : flashes) {
    if (f < audioStart + 150000000ull || f + 50000000ull > log.lastArrival) continue;
    ++compared;
    double nearest = 1e12;
    for (uint64_t b : beepStarts) nearest = std::min(nearest, std::fabs(double(f) - double(b)));
    EXPECT_LT(nearest / 1e6, 16.7 + 30.0);
  }
  EXPECT_GE(compared, 1);
}

}  // namespace
