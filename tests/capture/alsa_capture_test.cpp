// ALSA inputs through the real alsa-lib, with no sound hardware: a test
// configuration (ALSA_CONFIG_PATH in the test's temporary home) defines a
// capture PCM of type file that reads a raw PCM file over the null plugin,
// two that read it through the clocked test plugin (in real time, frame by
// frame or a period at a time, with late reads), and a default PCM whose
// playback side writes a file. The inputs are listed before the synthetic
// one, the captured blocks equal the file, the level follows it, the
// blocks' capture times keep their places in the stream, late reads of a
// clocked input lose nothing, and the monitor plays it to the default
// output.
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <time.h>

#include <gtest/gtest.h>

#include "alsa_test_config.h"
#include "capture_test_util.h"
#include "common/test_support.h"
#include "libvqstream2.h"
#include "port/file_util.h"

namespace {

constexpr int kRate = 48000;

// Two seconds of stereo S16: a 1 kHz tone at 10 % of full scale, then at
// 80 %, with the right channel a little different from the left.
std::string InputPcm() {
  std::string pcm;
  for (int n = 0; n < 2 * kRate; ++n) {
    const double amplitude = n < kRate ? 0.1 : 0.8;
    const double s = std::sin(2 * M_PI * 1000.0 * n / kRate);
    const int16_t left =
        static_cast<int16_t>(std::lround(amplitude * 32767 * s));
    const int16_t right = static_cast<int16_t>(left / 2);
    pcm.append(reinterpret_cast<const char*>(&left), 2);
    pcm.append(reinterpret_cast<const char*>(&right), 2);
  }
  return pcm;
}

constexpr const char* kClocked = "Kestrium clocked input";
constexpr const char* kClockedInPeriods = "Kestrium clocked input in periods";

// The configuration lives for the whole program: alsa-lib reads it once.
class AlsaHome {
 public:
  static AlsaHome& Get() {
    static AlsaHome* home = new AlsaHome();
    return *home;
  }
  std::string in, out;

 private:
  AlsaHome() {
    static testing_support::TempDir dir;
    in = dir.File("in.raw");
    out = dir.File("out.raw");
    testing_support::WriteFile(in, InputPcm());
    // Late by 50 to 300 ms every 16 blocks (a third of a second): about
    // half the time, so the reader can catch up between.
    alsa_test::ClockedInput clocked{in, false, "50,300,120,200", 16};
    alsa_test::ClockedInput inPeriods = clocked;
    inPeriods.wholePeriods = true;
    alsa_test::UseAlsaConfig(
        dir.path(),
        "pcm.testcap " + alsa_test::FilePcm(in, "Kestrium test input") +
            "\npcm.clocked " + alsa_test::ClockedPcm(clocked, kClocked) +
            "\npcm.clockedperiods " +
            alsa_test::ClockedPcm(inPeriods, kClockedInPeriods) +
            "\npcm.!default { type asym capture.pcm \"testcap\" playback.pcm "
            "{ type file slave.pcm \"null\" file \"" +
            out + "\" format \"raw\" } }\n");
  }
};

class AlsaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = &AlsaHome::Get();
    sim_ = std::make_unique<capture_test::SimFile>(
        "[Library]\nRealDevices=audio\n");
    ASSERT_EQ(VQS_Initialize(), 1);
  }
  void TearDown() override {
    VQS_Uninitialize();
    sim_.reset();
  }
  // Index of the input with this name, or -1.
  static int Find(const std::string& name) {
    for (int i = 0; i < VQS_GetAudioCaptureCount3(); ++i) {
      _AUDIO_CAPTURE_INFO info{};
      if (VQS_GetAudioCaptureInfo3(i, &info) &&
          port::Utf16ToUtf8(info.name) == name)
        return i;
    }
    return -1;
  }
  AlsaHome* home_ = nullptr;
  std::unique_ptr<capture_test::SimFile> sim_;
};

struct Blocks {
  std::mutex mutex;
  std::condition_variable changed;
  std::string pcm;
  std::vector<int> levels;
  static void OnPcm(const unsigned char* data, int bytes, void* user) {
    auto* b = static_cast<Blocks*>(user);
    std::lock_guard<std::mutex> lock(b->mutex);
    if (data)
      b->pcm.append(reinterpret_cast<const char*>(data),
                    static_cast<size_t>(bytes));
    b->changed.notify_all();
  }
  static void OnLevel(int level, void* user) {
    auto* b = static_cast<Blocks*>(user);
    std::lock_guard<std::mutex> lock(b->mutex);
    b->levels.push_back(level);
  }
  bool WaitBytes(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30),
                            [&] { return pcm.size() >= n; });
  }
};

TEST_F(AlsaTest, InputsComeFirstWithStableGuids) {
  std::vector<std::string> names;
  std::vector<VQS_GUID> guids;
  for (int i = 0; i < VQS_GetAudioCaptureCount3(); ++i) {
    _AUDIO_CAPTURE_INFO info{};
    ASSERT_EQ(VQS_GetAudioCaptureInfo3(i, &info), 1);
    names.push_back(port::Utf16ToUtf8(info.name));
    guids.push_back(info.guid);
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "Default input", "Kestrium test input", kClocked,
                       kClockedInPeriods, "Synthetic Audio"}));
  ASSERT_EQ(guids.size(), 5u);
  EXPECT_NE(std::memcmp(&guids[0], &guids[1], sizeof(VQS_GUID)), 0);
  // The same GUIDs after a restart of the library.
  VQS_Uninitialize();
  ASSERT_EQ(VQS_Initialize(), 1);
  for (int i = 0; i < 2; ++i) {
    _AUDIO_CAPTURE_INFO info{};
    ASSERT_EQ(VQS_GetAudioCaptureInfo3(i, &info), 1);
    EXPECT_EQ(std::memcmp(&info.guid, &guids[i], sizeof(VQS_GUID)), 0) << i;
  }
}

TEST_F(AlsaTest, BlocksEqualTheFileAndTheLevelFollowsIt) {
  const int index = Find("Kestrium test input");
  ASSERT_GE(index, 0);
  _AUDIO_CAPTURE_INFO info{};
  ASSERT_EQ(VQS_GetAudioCaptureInfo3(index, &info), 1);
  VQSAudioCaptureHandle a = VQS_OpenAudioCapture3(&info.guid);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(VQS_SetAudioCaptureFormat3(a, 48000, 2, 1024, 10), 1);
  Blocks blocks;
  ASSERT_EQ(VQS_SetAudioCaptureCallback3(a, Blocks::OnPcm, &blocks), 1);
  ASSERT_EQ(VQS_SetAudioMeterCallback3(a, Blocks::OnLevel, &blocks), 1);
  const uint64_t start = capture_test::NowNs();
  ASSERT_EQ(VQS_StartAudioCapture3(a), 1);
  const size_t wanted = 90 * 4096;  // within the two seconds of the file
  ASSERT_TRUE(blocks.WaitBytes(wanted));
  const double seconds = (capture_test::NowNs() - start) / 1e9;
  EXPECT_EQ(VQS_StopAudioCapture3(a), 1);
  std::lock_guard<std::mutex> lock(blocks.mutex);
  ASSERT_GE(blocks.pcm.size(), wanted);
  EXPECT_TRUE(blocks.pcm.compare(0, wanted,
                                 testing_support::ReadFile(home_->in), 0,
                                 wanted) == 0);
  // 1024 frames a block: blocks 0..45 lie in the quiet second, 47.. in the
  // loud one.
  ASSERT_GE(blocks.levels.size(), 90u);
  for (int i = 0; i < 90; ++i) {
    if (i <= 45) {
      EXPECT_EQ(blocks.levels[i], 10) << i;
    } else if (i >= 47) {
      EXPECT_EQ(blocks.levels[i], 80) << i;
    }
  }
  // A file has no clock of its own: its blocks were held to real time
  // (within the lead the back end allows), not read all at once.
  EXPECT_GT(seconds, 1.5);
  EXPECT_EQ(VQS_GetAudioCaptureOverruns3(a), 0);
  EXPECT_EQ(VQS_CloseAudioCapture3(a), 1);
}

// Capture times read in the PCM callback, block by block, and the blocks.
struct BlockTimes {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<uint64_t> captured, read;
  std::string pcm;
  static void OnPcm(const unsigned char* data, int bytes, void* user) {
    auto* b = static_cast<BlockTimes*>(user);
    const uint64_t captured = VQS_GetCallbackCaptureTime();
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::lock_guard<std::mutex> lock(b->mutex);
    if (!data) return;
    b->pcm.append(reinterpret_cast<const char*>(data),
                  static_cast<size_t>(bytes));
    b->captured.push_back(captured);
    b->read.push_back(static_cast<uint64_t>(now.tv_sec) * 1000000000ull +
                      static_cast<uint64_t>(now.tv_nsec));
    b->changed.notify_all();
  }
  bool WaitBlocks(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30),
                            [&] { return captured.size() >= n; });
  }
};

// A block's capture time is its place in the stream: in a steady stream
// the blocks lie exactly a block apart however late each read ran, and the
// first one was captured before it reached its callback. A file has no
// clock: its first blocks come in one burst (the lead the back end allows)
// with the PCM still saying its buffer is full, and are placed anew as the
// reads settle to real time; the stream is steady from then on.
TEST_F(AlsaTest, CaptureTimesLieABlockApartInASteadyStream) {
  const int index = Find("Kestrium test input");
  ASSERT_GE(index, 0);
  _AUDIO_CAPTURE_INFO info{};
  ASSERT_EQ(VQS_GetAudioCaptureInfo3(index, &info), 1);
  VQSAudioCaptureHandle a = VQS_OpenAudioCapture3(&info.guid);
  ASSERT_NE(a, nullptr);
  BlockTimes blocks;
  ASSERT_EQ(VQS_SetAudioCaptureCallback3(a, BlockTimes::OnPcm, &blocks), 1);
  ASSERT_EQ(VQS_StartAudioCapture3(a), 1);
  const size_t settled = 30, wanted = 80;  // within the two seconds of the file
  ASSERT_TRUE(blocks.WaitBlocks(wanted));
  EXPECT_EQ(VQS_CloseAudioCapture3(a), 1);
  std::lock_guard<std::mutex> lock(blocks.mutex);
  ASSERT_NE(blocks.captured[0], 0u);
  EXPECT_LE(blocks.captured[0], blocks.read[0]);
  const double block = 1024 * 1e9 / kRate;
  for (size_t b = 1; b < wanted; ++b) {
    EXPECT_LE(blocks.captured[b], blocks.read[b]) << "block " << b;
    if (b <= settled) continue;
    EXPECT_LE(std::fabs(double(blocks.captured[b]) -
                        double(blocks.captured[settled]) -
                        double(b - settled) * block),
              1.0)
        << "block " << b;
  }
}

// A clocked input whose reads run 50 to 300 ms late every third of a
// second while its clock runs on, as a reader thread preempted on a busy
// machine: the frames wait in the device's buffer, so every sample of the
// file comes, in order and once, with no overrun, and every block keeps
// its place in the stream, a block after the one before from the first to
// the last.
class AlsaClockedTest : public AlsaTest,
                        public ::testing::WithParamInterface<const char*> {};

TEST_P(AlsaClockedTest, LateReadsLoseNoSampleAndKeepTheBlocksInPlace) {
  const int index = Find(GetParam());
  ASSERT_GE(index, 0);
  _AUDIO_CAPTURE_INFO info{};
  ASSERT_EQ(VQS_GetAudioCaptureInfo3(index, &info), 1);
  VQSAudioCaptureHandle a = VQS_OpenAudioCapture3(&info.guid);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(VQS_SetAudioCaptureFormat3(a, 48000, 2, 1024, 10), 1);
  BlockTimes blocks;
  ASSERT_EQ(VQS_SetAudioCaptureCallback3(a, BlockTimes::OnPcm, &blocks), 1);
  ASSERT_EQ(VQS_StartAudioCapture3(a), 1);
  const size_t wanted = 200;  // four seconds, a dozen late reads
  ASSERT_TRUE(blocks.WaitBlocks(wanted));
  EXPECT_EQ(VQS_StopAudioCapture3(a), 1);
  EXPECT_EQ(VQS_GetAudioCaptureOverruns3(a), 0);
  EXPECT_EQ(VQS_CloseAudioCapture3(a), 1);
  std::lock_guard<std::mutex> lock(blocks.mutex);
  // The file, looped, from its first frame on.
  const std::string file = testing_support::ReadFile(home_->in);
  std::string looped;
  while (looped.size() < wanted * 4096) looped += file;
  ASSERT_GE(blocks.pcm.size(), wanted * 4096);
  size_t wrong = 0, firstWrong = 0;
  for (size_t b = 0; b < wanted; ++b) {
    if (blocks.pcm.compare(b * 4096, 4096, looped, b * 4096, 4096) == 0)
      continue;
    if (wrong++ == 0) firstWrong = b;
  }
  EXPECT_EQ(wrong, 0u) << "the first at block " << firstWrong;
  // Each block a block after the first, within a millisecond.
  const double block = 1024 * 1e9 / kRate;
  size_t moved = 0, firstMoved = 0;
  double movedBy = 0;
  for (size_t b = 0; b < wanted; ++b) {
    EXPECT_LE(blocks.captured[b], blocks.read[b]) << "block " << b;
    const double off = double(blocks.captured[b]) - double(blocks.captured[0]) -
                       double(b) * block;
    if (std::fabs(off) <= 1e6) continue;
    if (moved++ == 0) {
      firstMoved = b;
      movedBy = off / 1e6;
    }
  }
  EXPECT_EQ(moved, 0u) << "the first at block " << firstMoved << ", " << movedBy
                       << " ms from its place";
}

INSTANTIATE_TEST_SUITE_P(FrameByFrameAndInPeriods, AlsaClockedTest,
                         ::testing::Values(kClocked, kClockedInPeriods));

TEST_F(AlsaTest, MonitorPlaysTheInputToTheDefaultOutput) {
  _AUDIO_CAPTURE_INFO info{};
  ASSERT_EQ(VQS_GetAudioCaptureInfo3(0, &info),
            1);  // "default", capturing the file
  VQSAudioCaptureHandle a = VQS_OpenAudioCapture3(&info.guid);
  ASSERT_NE(a, nullptr);
  Blocks blocks;
  ASSERT_EQ(VQS_SetAudioCaptureCallback3(a, Blocks::OnPcm, &blocks), 1);
  ASSERT_EQ(VQS_SetAudioMonitor3(a, 1), 1);
  ASSERT_EQ(VQS_StartAudioCapture3(a), 1);
  ASSERT_TRUE(blocks.WaitBytes(20 * 4096));
  EXPECT_EQ(VQS_CloseAudioCapture3(a), 1);
  // Played from the first block on, in order.
  const std::string played = testing_support::ReadFile(home_->out);
  ASSERT_GE(played.size(), 19u * 4096);
  EXPECT_TRUE(played.compare(0, 19 * 4096, testing_support::ReadFile(home_->in),
                             0, 19 * 4096) == 0);
}

}  // namespace
