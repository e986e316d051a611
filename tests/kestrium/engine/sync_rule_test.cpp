// The audio/video synchronisation rule at its boundaries: a frame is put
// twice when video lags by more than 3 frames and dropped when it leads by
// 3 or more.
#include <gtest/gtest.h>

#include "vqdevice.h"

namespace {

TEST(SyncRule, PutsTwiceOnceOrDropsAtTheBoundaries) {
  struct Case {
    uint64_t frameCount;    // this frame included
    uint64_t audioSamples;  // 48 kHz sample frames received
    int duration;           // 100 ns units
    int puts;
  };
  const Case cases[] = {
      // One second of audio covers 30 frames at 333333.
      {1, 48000, 333333, 2},
      {26, 48000, 333333, 2},
      {27, 48000, 333333, 1},
      {32, 48000, 333333, 1},
      {33, 48000, 333333, 0},
      {40, 48000, 333333, 0},
      // The first frames of a recording, before any audio, are kept.
      {1, 0, 333333, 1},
      {2, 0, 333333, 1},
      {3, 0, 333333, 0},
      // 29.97 frames per second: ten seconds of audio cover 299 frames.
      {296, 480000, 333667, 1},
      {295, 480000, 333667, 2},
      {302, 480000, 333667, 0},
      // A duration of 0 or less never reaches the division.
      {100, 48000, 0, 1},
      {100, 48000, -5, 1},
      // Hours of audio do not overflow.
      {3600 * 30, 3600ull * 48000, 333333, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.frameCount << " frames, " << c.audioSamples
                 << " samples, " << c.duration);
    EXPECT_EQ(VQDevice::SyncPuts(c.frameCount, c.audioSamples, c.duration),
              c.puts);
  }
}

}  // namespace
