// The PCM input stage's parts: the ring of frames and the rate converter.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "aac/audio_ring_buffer.h"
#include "aac/resampler.h"

namespace {

std::vector<short> Frames(int first, int n) {  // stereo, L = k, R = -k
  std::vector<short> v;
  for (int k = first; k < first + n; ++k) {
    v.push_back(static_cast<short>(k));
    v.push_back(static_cast<short>(-k));
  }
  return v;
}

TEST(AudioRingBufferTest, WrapsAroundTheEndOfItsStorage) {
  CAudioRingBuffer ring;
  ASSERT_EQ(1, ring.Alloc(2, 10));
  ASSERT_EQ(1, ring.Write(Frames(0, 7).data(), 7));
  std::vector<short> out(2 * 10);
  ASSERT_EQ(1, ring.Read(out.data(), 5));
  EXPECT_EQ(Frames(0, 5), std::vector<short>(out.begin(), out.begin() + 10));

  // 2 held at indices 5, 6; 6 more wrap from index 7 to index 2.
  ASSERT_EQ(1, ring.Write(Frames(7, 6).data(), 6));
  EXPECT_EQ(8, ring.GetUsed());
  EXPECT_EQ(2, ring.GetFree());

  const short* a;
  const short* b;
  int na, nb;
  ASSERT_EQ(1, ring.PeekRead(8, &a, &na, &b, &nb));
  EXPECT_EQ(5, na);  // indices 5..9
  EXPECT_EQ(3, nb);  // indices 0..2
  EXPECT_EQ(5, a[0]);
  EXPECT_EQ(10, b[0]);
  EXPECT_EQ(8, ring.GetUsed());  // peeking moves nothing

  ASSERT_EQ(1, ring.Read(out.data(), 8));
  EXPECT_EQ(Frames(5, 8), std::vector<short>(out.begin(), out.begin() + 16));
  EXPECT_EQ(0, ring.GetUsed());
}

TEST(AudioRingBufferTest, RefusesWithoutChangingAnything) {
  CAudioRingBuffer ring;
  ASSERT_EQ(1, ring.Alloc(2, 4));
  ASSERT_EQ(1, ring.Write(Frames(0, 3).data(), 3));
  EXPECT_EQ(0, ring.Write(Frames(3, 2).data(), 2));  // only 1 free
  short* w1;
  short* w2;
  int n1, n2;
  EXPECT_EQ(0, ring.PeekWrite(2, &w1, &n1, &w2, &n2));
  EXPECT_EQ(0, ring.CommitWrite(2));
  EXPECT_EQ(0, ring.CommitRead(4));
  EXPECT_EQ(0, ring.CommitRead(-1));
  std::vector<short> out(8);
  EXPECT_EQ(0, ring.Read(out.data(), 4));
  EXPECT_EQ(3, ring.GetUsed());
  ASSERT_EQ(1, ring.Read(out.data(), 3));
  EXPECT_EQ(Frames(0, 3), std::vector<short>(out.begin(), out.begin() + 6));
}

// Both ends of the float range clamp before rounding; in range, the sample
// is the top half of the rounded 32-bit value.
TEST(ResamplerTest, FloatToSampleClampsBothEnds) {
  struct Case {
    float in;
    short out;
  } cases[] = {
      {0.0f, 0},
      {0.5f, 16384},
      {-0.5f, -16384},
      {1.0f, 32767},
      {1.5f, 32767},
      {1e30f, 32767},
      {-1.0f, -32768},
      {-1.5f, -32768},
      {-1e30f, -32768},
      {std::numeric_limits<float>::infinity(), 32767},
      {-std::numeric_limits<float>::infinity(), -32768},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {0.9999f, 32764},
      {-0.9999f, -32765},  // floor of x 32768
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.out, CResampler::FloatToSample(c.in)) << c.in;
}

// A converter whose ring is full refuses the block at once (the caller
// drops it) and takes input again once frames were read.
TEST(ResamplerTest, FullRingRefusesAndRecovers) {
  CResampler r;
  ASSERT_EQ(1, r.Init(48000, 2, 44100, 2, 4800, 0, 1));
  std::vector<short> block = Frames(0, 4800);
  int accepted = 0;
  while (r.Write(block.data(), 4800)) ASSERT_LT(++accepted, 10);
  EXPECT_GE(accepted, 1);
  std::vector<short> out(2 * 4410);
  while (r.Read(out.data(), 1000)) {
  }
  EXPECT_EQ(1, r.Write(block.data(), 4800));
  EXPECT_EQ(0, r.Init(48000, 3, 44100, 2, 4800, 0, 1));
}

}  // namespace
