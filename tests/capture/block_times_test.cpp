// The capture times of an ALSA input's blocks, from what the device says at
// each read: a steady stream keeps its blocks a block apart however late
// the reads, only a reported loss or a drift averaged over seconds moves
// them, and a device without a clock is found at once and paced.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "alsa/block_times.h"
#include "audio_device.h"

namespace {

using vqs::BlockTimes;

constexpr uint64_t kBuffer = 47104;  // frames
constexpr uint64_t kBlock = vqs::kAudioBlockFrames;
constexpr uint64_t kStart = 5000000000ull;

uint64_t FramesNs(uint64_t frames) { return frames * 1000000000ull / 48000; }

// A clocked device whose clock runs off CLOCK_MONOTONIC by ppm, read at the
// given lateness (frames read behind the device) for each block.
struct Device {
  double ppm = 0;
  // The status of block b: the device has captured up to the end of the
  // block plus `behind` frames, counted at that instant.
  uint64_t StatusNs(uint64_t b, uint64_t behind) const {
    const double frames = static_cast<double>((b + 1) * kBlock + behind);
    return kStart +
           static_cast<uint64_t>(frames * 1e9 / 48000 / (1.0 + ppm * 1e-6));
  }
};

TEST(BlockTimesTest, LateReadsOfAClockedDeviceKeepTheBlocksABlockApart) {
  struct Case {
    const char* what;
    std::vector<uint64_t> behind;  // frames waiting after each read, cycled
  };
  const Case cases[] = {
      {"on time", {0}},
      {"a read 300 ms late now and then", {0, 0, 0, 14400, 0, 0, 0, 0}},
      {"reads late by up to half the buffer", {100, 8000, 16000, 3000, 500}},
      {"the counts move in whole periods", {0, 1023, 512, 1000, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BlockTimes times(kBuffer);
    const Device device;
    uint64_t first = 0;
    for (uint64_t b = 0; b < 1000; ++b) {
      const uint64_t behind = c.behind[b % c.behind.size()];
      const uint64_t t = times.Next(device.StatusNs(b, behind), behind);
      if (b == 0) first = t;
      ASSERT_EQ(t, first + FramesNs(b * kBlock)) << "block " << b;
    }
    EXPECT_EQ(first, kStart);
    EXPECT_FALSE(times.Clockless());
  }
}

TEST(BlockTimesTest, OnlyAReportedLossOrALastingDriftMovesTheBlocks) {
  // A loss the device reported: the next block is placed anew, where the
  // device says it lies.
  {
    BlockTimes times(kBuffer);
    const Device device;
    for (uint64_t b = 0; b < 10; ++b) times.Next(device.StatusNs(b, 0), 0);
    times.Break();
    // 20000 frames were lost before block 10's data.
    const uint64_t t = times.Next(device.StatusNs(10 + 20000 / kBlock, 0), 0);
    EXPECT_NEAR(double(t),
                double(kStart + FramesNs((10 + 20000 / kBlock) * kBlock)), 1.0);
  }
  // A device 1000 ppm fast (off by 1 ms a second): the blocks follow the
  // counts once the mean error over a window passes the bound, never by
  // more than the bound plus a window's drift from where the device says.
  {
    BlockTimes times(kBuffer);
    Device device;
    device.ppm = 1000;
    int moves = 0;
    uint64_t previous = 0;
    for (uint64_t b = 0; b < 48000 * 60 / kBlock; ++b) {
      const uint64_t status = device.StatusNs(b, 0);
      const uint64_t t = times.Next(status, 0);
      const uint64_t measured = status - FramesNs(kBlock);
      const double off = static_cast<double>(t) - static_cast<double>(measured);
      ASSERT_LT(std::abs(off), 2.0 * BlockTimes::kDriftNs) << "block " << b;
      if (b > 0 &&
          t - previous != FramesNs(b * kBlock) - FramesNs((b - 1) * kBlock))
        ++moves;
      previous = t;
    }
    // 60 ms of drift in a minute, moved in steps above 20 ms.
    EXPECT_GE(moves, 1);
    EXPECT_LE(moves, 3);
  }
}

TEST(BlockTimesTest, ADeviceWithTheWholeBufferWaitingIsPacedByTheClock) {
  // A file over the null plugin: every read leaves the whole buffer
  // waiting, and its reads come whenever the reader asks.
  BlockTimes times(kBuffer);
  const uint64_t t0 = times.Next(kStart, kBuffer);
  EXPECT_TRUE(times.Clockless());
  EXPECT_EQ(t0, kStart - FramesNs(kBlock));
  EXPECT_EQ(times.EndNs(), kStart);
  for (uint64_t b = 1; b < 100; ++b) {
    // Read at once, well before its time: placed a block after the last.
    const uint64_t t = times.Next(kStart + b * 1000, kBuffer);
    EXPECT_EQ(t, t0 + FramesNs(b * kBlock)) << "block " << b;
  }
  EXPECT_EQ(times.EndNs(), t0 + FramesNs(100 * kBlock));

  // Found after a few blocks placed by the counts: it goes on from the
  // last of them, with no jump.
  BlockTimes later(kBuffer);
  const Device device;
  uint64_t last = 0;
  for (uint64_t b = 0; b < 5; ++b) last = later.Next(device.StatusNs(b, 0), 0);
  const uint64_t a = later.Next(kStart + 50000000, kBuffer);
  EXPECT_FALSE(later.Clockless());  // one full read is a read made late
  const uint64_t b = later.Next(kStart + 60000000, kBuffer);
  EXPECT_TRUE(later.Clockless());
  EXPECT_EQ(a, last + FramesNs(kBlock));
  EXPECT_EQ(b, a + FramesNs(kBlock));
}

}  // namespace
