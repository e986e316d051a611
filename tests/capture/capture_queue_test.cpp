// The queue between a device's reading thread and its callbacks, on the
// real clock: a callback that runs long (an encoder's first pictures on a
// busy machine) loses no frame and no block, and everything keeps its
// capture time and its order; a callback slower than the device for longer
// than the queue holds loses the oldest items, which shows as gaps in the
// capture times and in the lost counts; a stop during a long callback ends
// the deliveries.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <time.h>

#include <gtest/gtest.h>

#include "capture_test_util.h"

namespace {

using capture_test::Library;
using capture_test::OpenAudio;
using capture_test::OpenVideo;
using namespace std::chrono_literals;

constexpr int kW = 64, kH = 48;
constexpr int kDuration = 333333;         // 100 ns units
constexpr uint64_t kPeriodNs = 33333300;  // as the device rounds it
constexpr double kBlockNs = 1024 * 1e9 / 48000;

uint64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull +
         static_cast<uint64_t>(ts.tv_nsec);
}

// What the callbacks saw, and how long each of them is made to take.
struct Deliveries {
  struct Item {
    uint32_t counter;  // video: the frame number drawn into the picture
    uint64_t capturedNs;
    uint64_t deliveredNs;
  };
  std::mutex mutex;
  std::condition_variable cond;
  std::vector<Item> items;
  // Call number -> how long that call sleeps; past the table, slowAfter.
  std::vector<std::chrono::milliseconds> slow;
  std::chrono::milliseconds slowAfter{0};
  bool inCall = false;

  void Add(uint32_t counter) {
    const Item item{counter, VQS_GetCallbackCaptureTime(), MonotonicNs()};
    std::chrono::milliseconds sleep;
    {
      std::lock_guard<std::mutex> lock(mutex);
      sleep = items.size() < slow.size() ? slow[items.size()] : slowAfter;
      items.push_back(item);
      inCall = true;
      cond.notify_all();
    }
    std::this_thread::sleep_for(sleep);
    std::lock_guard<std::mutex> lock(mutex);
    inCall = false;
  }
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, 60s, [&] { return items.size() >= count; });
  }
  std::vector<Item> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    return items;
  }
};

void OnFrame(const unsigned char* frame, int, void* user) {
  static_cast<Deliveries*>(user)->Add(
      frame ? capture_test::ReadCounter(3, kW, kH, frame) : 0);
}

void OnBlock(const unsigned char*, int, void* user) {
  static_cast<Deliveries*>(user)->Add(0);
}

// Frame times between two deliveries, from their capture times.
uint64_t FramesApart(const Deliveries::Item& a, const Deliveries::Item& b) {
  return (b.capturedNs - a.capturedNs + kPeriodNs / 2) / kPeriodNs;
}

TEST(CaptureQueueTest, ACallbackThatRunsLongCostsNoFrameAndNoBlock) {
  Library lib;
  ASSERT_TRUE(lib.ok);
  VQSVideoCaptureHandle h = OpenVideo();
  VQSAudioCaptureHandle a = OpenAudio();
  ASSERT_TRUE(h && a);
  ASSERT_EQ(VQS_SetVideoCaptureFormat(h, 3, kW, kH, kDuration), 1);
  // The tenth frame and the tenth block each take 0.8 s, as an encoder's
  // first pictures may on a busy machine: 24 frame times, 37 blocks.
  Deliveries frames, blocks;
  frames.slow.assign(10, 0ms);
  frames.slow[9] = 800ms;
  blocks.slow = frames.slow;
  VQS_SetVideoCaptureCallback(h, OnFrame, &frames);
  VQS_SetAudioCaptureCallback3(a, OnBlock, &blocks);
  ASSERT_EQ(VQS_StartVideoCapture(h), 1);
  ASSERT_EQ(VQS_StartAudioCapture3(a), 1);
  ASSERT_TRUE(frames.WaitFor(60));
  ASSERT_TRUE(blocks.WaitFor(90));
  VQS_CloseVideoCapture(h);
  VQS_CloseAudioCapture3(a);

  const std::vector<Deliveries::Item> f = frames.Take();
  for (size_t i = 1; i < f.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "frame " << f[i].counter);
    // Every frame, in order, each with the time of its own frame number.
    EXPECT_EQ(f[i].counter, f[i - 1].counter + 1);
    EXPECT_EQ(FramesApart(f[i - 1], f[i]), 1u);
    EXPECT_LE(f[i].capturedNs, f[i].deliveredNs);
  }
  const std::vector<Deliveries::Item> b = blocks.Take();
  for (size_t i = 1; i < b.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "block " << i);
    EXPECT_NEAR(double(b[i].capturedNs - b[i - 1].capturedNs), kBlockNs, 1.0);
  }
}

TEST(CaptureQueueTest, ACallbackSlowerThanTheDeviceLosesTheOldestFrames) {
  Library lib;
  ASSERT_TRUE(lib.ok);
  VQSVideoCaptureHandle h = OpenVideo();
  ASSERT_TRUE(h);
  ASSERT_EQ(VQS_SetVideoCaptureFormat(h, 3, kW, kH, kDuration), 1);
  // 40 calls of 150 ms: six seconds in which the device makes 180 frames
  // and the callback takes 40, far more than the second the queue holds.
  // Then the callback keeps up again.
  Deliveries frames;
  frames.slow.assign(40, 150ms);
  VQS_SetVideoCaptureCallback(h, OnFrame, &frames);
  ASSERT_EQ(VQS_StartVideoCapture(h), 1);
  ASSERT_TRUE(frames.WaitFor(100));
  VQS_StopVideoCapture(h);
  const int lost = VQS_GetVideoCaptureLostFrames(h);
  VQS_CloseVideoCapture(h);

  const std::vector<Deliveries::Item> f = frames.Take();
  uint64_t missing = 0;
  for (size_t i = 1; i < f.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "frame " << f[i].counter);
    // In order; whatever was lost shows as a gap in both the frame numbers
    // and the capture times.
    ASSERT_GT(f[i].counter, f[i - 1].counter);
    EXPECT_EQ(FramesApart(f[i - 1], f[i]), f[i].counter - f[i - 1].counter);
    missing += f[i].counter - f[i - 1].counter - 1;
    // The oldest go first: what a slow call finds waiting is at most the
    // queue's second old (a queue that dropped the newest would hand over
    // frames seconds old by the end of the slow calls).
    EXPECT_LT(f[i].deliveredNs - f[i].capturedNs, 2500000000ull);
  }
  EXPECT_GT(missing, 60u);
  EXPECT_EQ(static_cast<uint64_t>(lost), missing);
  // Once the callback keeps up, nothing more is lost.
  for (size_t i = 60; i < f.size(); ++i)
    EXPECT_EQ(f[i].counter, f[i - 1].counter + 1) << "frame " << f[i].counter;
}

TEST(CaptureQueueTest, AStopDuringALongCallbackEndsTheDeliveries) {
  Library lib;
  ASSERT_TRUE(lib.ok);
  VQSVideoCaptureHandle h = OpenVideo();
  ASSERT_TRUE(h);
  ASSERT_EQ(VQS_SetVideoCaptureFormat(h, 3, kW, kH, kDuration), 1);
  Deliveries frames;
  frames.slow = {0ms, 0ms, 1000ms};
  VQS_SetVideoCaptureCallback(h, OnFrame, &frames);
  ASSERT_EQ(VQS_StartVideoCapture(h), 1);
  ASSERT_TRUE(frames.WaitFor(3));
  // Frames pile up in the queue while the third call sleeps; the stop
  // waits for that call and drops them.
  EXPECT_EQ(VQS_StopVideoCapture(h), 1);
  {
    std::lock_guard<std::mutex> lock(frames.mutex);
    EXPECT_FALSE(frames.inCall);
  }
  const size_t delivered = frames.Take().size();
  std::this_thread::sleep_for(200ms);  // what a late delivery would need
  EXPECT_EQ(frames.Take().size(), delivered);
  EXPECT_EQ(VQS_IsVideoCaptureStarted(h), 0);
  // Started again, the new run hands over only its own frames.
  frames.slow.clear();
  ASSERT_EQ(VQS_StartVideoCapture(h), 1);
  ASSERT_TRUE(frames.WaitFor(delivered + 5));
  VQS_CloseVideoCapture(h);
  const std::vector<Deliveries::Item> f = frames.Take();
  EXPECT_LT(f[delivered].counter, 5u);
}

}  // namespace
