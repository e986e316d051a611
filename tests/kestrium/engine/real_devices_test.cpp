// The engine on real-device roads, with no hardware: a V4L2 camera behind
// the capture library's table of kernel calls (the in-process fake driver)
// that is unplugged while recording, and an ALSA input read by the real
// alsa-lib from a file (through the clocked test plugin, read late, and
// through the file plugin, which has no clock), recorded and found again,
// every second of it, in what ffmpeg decodes.
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alsa_test_config.h"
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
// (a pattern found at one place only), at 48 kHz.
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
// the looped source from lag on.
double Correlation(const std::vector<int16_t>& decoded, size_t start,
                   size_t count, const std::vector<int16_t>& source, size_t lag,
                   size_t step) {
  double xy = 0, xx = 0, yy = 0;
  for (size_t i = 0; i < count; i += step) {
    const double x = decoded[start + i], y = source[(lag + i) % source.size()];
    xy += x * y;
    xx += x * x;
    yy += y * y;
  }
  return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
}

// Where count decoded samples from start lie in the looped source: coarsely
// on every 8th sample, then exactly. The lag, and its correlation in best.
size_t FindLag(const std::vector<int16_t>& decoded, size_t start, size_t count,
               const std::vector<int16_t>& source, double* best) {
  *best = 0;
  size_t lag = 0;
  for (size_t l = 0; l < source.size(); l += 8) {
    const double c = Correlation(decoded, start, count, source, l, 8);
    if (c > *best) {
      *best = c;
      lag = l;
    }
  }
  for (size_t l = lag + source.size() - 8; l <= lag + source.size() + 8; ++l) {
    const double c = Correlation(decoded, start, count, source, l, 1);
    if (c > *best) {
      *best = c;
      lag = l % source.size();
    }
  }
  return lag;
}

// The recording's length: KESTRIUM_ALSA_RECORD_SECONDS, 6 when unset.
int RecordSeconds() {
  const char* text = std::getenv("KESTRIUM_ALSA_RECORD_SECONDS");
  const int seconds = text ? std::atoi(text) : 0;
  return seconds >= 4 ? seconds : 6;
}

struct AlsaInput {
  const char* name;
  bool clocked;
};

void PrintTo(const AlsaInput& input, std::ostream* out) { *out << input.name; }

class EngineAlsaTest : public EngineTest,
                       public ::testing::WithParamInterface<AlsaInput> {};

// An ALSA input recorded by the engine, decoded by ffmpeg and found again
// in its input: after the first block, every second of the track lies in
// the input at one lag, so no silence was put in and nothing was cut. Two
// inputs: the clocked test plugin, its reads 50 to 300 ms late every third
// of a second while its clock runs on (a reader thread preempted on a busy
// machine), and the file plugin, a device with no clock that the library
// paces itself. KESTRIUM_ALSA_RECORD_SECONDS sets the recording's length
// (at least 4; 6 when unset): set it to 600 to record ten minutes by hand.
TEST_P(EngineAlsaTest, RecordingDecodesToEverySampleOfItsInput) {
  REQUIRE_PROGRAM("ffmpeg");
  const int seconds = RecordSeconds();
  const std::vector<int16_t> mono = ToneSequence();
  // The tones looped past the recording's end, for the file plugin, which
  // does not loop.
  std::string raw;
  for (size_t n = 0; n < size_t(seconds + 4) * 48000; ++n) {
    const int16_t s = mono[n % mono.size()];
    raw.append(reinterpret_cast<const char*>(&s), 2);
    raw.append(reinterpret_cast<const char*>(&s), 2);
  }
  const std::string in = dir_.File("in.raw");
  testing_support::WriteFile(in, raw);
  alsa_test::UseAlsaConfig(
      dir_.path(),
      "pcm.!default " +
          (GetParam().clocked
               ? alsa_test::ClockedPcm({in, false, "50,300,120,200", 16})
               : alsa_test::FilePcm(in)) +
          "\n");
  Start("[Library]\nRealDevices=audio\n");
  ASSERT_EQ(engine_->GetDeviceCount(false),
            2);  // "default", then the synthetic one
  ASSERT_TRUE(OpenDevices(0, 320, 240, 400000, true));
  const std::string path = Record(seconds * 1000);
  unsetenv("ALSA_CONFIG_PATH");
  ASSERT_FALSE(path.empty());
  const AudioTrack track = DecodeAudio(path);
  ASSERT_GT(track.samples.size(), size_t(seconds - 2) * 48000);
  // The second after the first block, then each second after it.
  const size_t first = 1024, second = 48000;
  double best = 0;
  const size_t lag = FindLag(track.samples, first, second, mono, &best);
  EXPECT_GT(best, 0.9) << "at lag " << lag;
  size_t wrong = 0, firstWrong = 0;
  double firstCorrelation = 0;
  for (size_t s = 1; first + (s + 1) * second <= track.samples.size(); ++s) {
    const double c = Correlation(track.samples, first + s * second, second,
                                 mono, lag + s * second, 1);
    if (c > 0.9) continue;
    if (wrong++ == 0) {
      firstWrong = s;
      firstCorrelation = c;
    }
  }
  if (wrong == 0) return;
  const size_t moved =
      FindLag(track.samples, first + firstWrong * second, second, mono, &best);
  const size_t place = (lag + firstWrong * second) % mono.size();
  const long shift = long((moved + mono.size() - place) % mono.size());
  ADD_FAILURE() << wrong << " seconds of the track lie elsewhere in the "
                << "input; the first, second " << firstWrong << ", correlates "
                << firstCorrelation << " at its place and " << best << " "
                << (shift < long(mono.size() / 2) ? shift
                                                  : shift - long(mono.size()))
                << " samples on";
}

INSTANTIATE_TEST_SUITE_P(ClockedAndFile, EngineAlsaTest,
                         ::testing::Values(AlsaInput{"ClockedReadLate", true},
                                           AlsaInput{"FileWithoutClock",
                                                     false}),
                         [](const ::testing::TestParamInfo<AlsaInput>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace engine_test
