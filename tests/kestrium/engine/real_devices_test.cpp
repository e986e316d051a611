// The engine on real-device roads, with no hardware: a V4L2 camera behind
// the capture library's table of kernel calls (the in-process fake driver)
// that is unplugged while recording, and an ALSA input read by the real
// alsa-lib from a file, recorded for five seconds and found again in what
// ffmpeg decodes.
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "engine_fixture.h"
#include "engine_media.h"
#include "fake_v4l2_driver.h"

namespace engine_test {
namespace {

class EngineV4l2Test : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    driver_ = std::make_unique<fake_v4l2::Driver>(dir_.path() + "/root");
    driver_->AddNode(Camera("video0"));
  }
  void TearDown() override {
    EngineTest::TearDown();
    driver_.reset();
  }
  static fake_v4l2::Node Camera(const std::string& name) {
    fake_v4l2::Node n;
    n.name = name;
    fake_v4l2::Layout yuyv;
    yuyv.sizes = {{640, 480}};
    yuyv.intervals = {{1, 30}};
    n.layouts = {yuyv};
    return n;
  }
  std::unique_ptr<fake_v4l2::Driver> driver_;
};

TEST_F(EngineV4l2Test, UnplugWhileRecordingReachesTheEngineAsADeviceError) {
  Start("[Library]\nRealDevices=video\n");
  ASSERT_EQ(engine_->GetDeviceCount(true),
            2);  // the camera, then the synthetic one
  ASSERT_TRUE(OpenDevices(0, 640, 480, 333333, false));
  int err = 0;
  ASSERT_TRUE(engine_->StartRecord(&err));
  driver_->GoneAt(driver_->FramesServed() + 20);
  // The capture ends; the engine hears it on the device-error road.
  EXPECT_TRUE(observer_.WaitForError(1, 30000));
  EXPECT_TRUE(testing_support::WaitUntil(
      [&] { return !engine_->IsVideoCaptureStarted(); }, 5000));
  engine_->StopRecord();
  engine_->CloseVideoDevice();
  // Plugged in again into the same port (under another node): the same
  // index opens it again and pictures flow.
  driver_->RemoveNode("video0");
  driver_->AddNode(Camera("video3"));
  const int served = driver_->FramesServed();
  ASSERT_TRUE(OpenDevices(0, 640, 480, 333333, false));
  EXPECT_TRUE(testing_support::WaitUntil(
      [&] { return driver_->FramesServed() > served + 10; }, 10000));
}

// Eight seconds of tones that change every 50 ms between 200 and 2000 Hz
// (a pattern found at one place only), stereo S16 at 48 kHz.
std::vector<int16_t> ToneSequence() {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> hz(200, 2000);
  std::vector<int16_t> mono(8 * 48000);
  double phase = 0, f = hz(random);
  for (size_t n = 0; n < mono.size(); ++n) {
    if (n % 2400 == 0) f = hz(random);
    phase += 2 * M_PI * f / 48000;
    mono[n] = static_cast<int16_t>(std::lround(0.5 * 32767 * std::sin(phase)));
  }
  return mono;
}

// The normalised correlation of decoded (from start, count samples) with
// source at lag.
double Correlation(const std::vector<int16_t>& decoded, size_t start,
                   size_t count, const std::vector<int16_t>& source, size_t lag,
                   size_t step) {
  double xy = 0, xx = 0, yy = 0;
  for (size_t i = 0; i < count; i += step) {
    const double x = decoded[start + i], y = source[lag + i];
    xy += x * y;
    xx += x * x;
    yy += y * y;
  }
  return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
}

TEST_F(EngineTest, AlsaInputRecordedForFiveSecondsDecodesToItsSamples) {
  REQUIRE_PROGRAM("ffmpeg");
  const std::vector<int16_t> mono = ToneSequence();
  std::string raw;
  for (int16_t s : mono) {
    raw.append(reinterpret_cast<const char*>(&s), 2);
    raw.append(reinterpret_cast<const char*>(&s), 2);
  }
  const std::string in = dir_.File("in.raw"), test = dir_.File("test.conf"),
                    conf = dir_.File("asound.conf");
  testing_support::WriteFile(in, raw);
  testing_support::WriteFile(
      test,
      "pcm.!default { type file slave.pcm \"null\" file \"/dev/null\" "
      "infile \"" +
          in + "\" format \"raw\" }\n");
  testing_support::WriteFile(
      conf, testing_support::ReadFile("/usr/share/alsa/alsa.conf") + "\n<" +
                test + ">\n");
  setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
  Start("[Library]\nRealDevices=audio\n");
  ASSERT_EQ(engine_->GetDeviceCount(false),
            2);  // "default", then the synthetic one
  ASSERT_TRUE(OpenDevices(0, 320, 240, 400000, true));
  const std::string path = Record(5000);
  unsetenv("ALSA_CONFIG_PATH");
  ASSERT_FALSE(path.empty());
  const AudioTrack track = DecodeAudio(path);
  ASSERT_GT(track.samples.size(), 4u * 48000);
  // Where a second of the recording lies in the file: coarsely on every
  // 8th sample, then exactly.
  const size_t start = 48000, count = 48000;
  double best = 0;
  size_t lag = 0;
  for (size_t l = 0; l + count < mono.size(); l += 8) {
    const double c = Correlation(track.samples, start, count, mono, l, 8);
    if (c > best) {
      best = c;
      lag = l;
    }
  }
  for (size_t l = lag > 8 ? lag - 8 : 0;
       l <= lag + 8 && l + count < mono.size(); ++l) {
    const double c = Correlation(track.samples, start, count, mono, l, 1);
    if (c > best) {
      best = c;
      lag = l;
    }
  }
  EXPECT_GT(best, 0.9) << "at lag " << lag;
  // And the rest follows without a gap: two seconds on, the same lag.
  const size_t later = start + 2 * 48000;
  ASSERT_LT(later + count, track.samples.size());
  ASSERT_LT(lag + 2 * 48000 + count, mono.size());
  EXPECT_GT(Correlation(track.samples, later, count, mono, lag + 2 * 48000, 1),
            0.9);
}

}  // namespace
}  // namespace engine_test
