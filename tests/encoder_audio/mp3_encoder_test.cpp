// The MP3 encoder through its exports, with ffmpeg as the decoder.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "encoder_audio/audio_analysis.h"
#include "libvqencoder.h"

namespace {

struct Output {
  std::string bytes;
  int calls = 0;
  static void Callback(const unsigned char* data, int n,
                       const EncodedFrameInfo* info, int infoBytes,
                       void* user) {
    auto* self = static_cast<Output*>(user);
    EXPECT_GT(n, 0);
    EXPECT_EQ(32, infoBytes);
    EXPECT_EQ(0, info->pts);
    EXPECT_EQ(0, info->isKeyFrame);
    self->bytes.append(reinterpret_cast<const char*>(data), n);
    ++self->calls;
  }
};

class Mp3ToneTest : public ::testing::TestWithParam<int> {};

// One second of tone in a single put is encoded whole: LAME's output for it
// is far larger than one frame's buffer.
TEST_P(Mp3ToneTest, OneSecondPutDecodesToOneSecondOfTone) {
  REQUIRE_PROGRAM("ffmpeg");
  const int rate = GetParam();
  Output out;
  MP3EncoderParams p{2, 128};
  MP3EncoderHandle h = VQE_CreateMP3Encoder(rate, &p, &Output::Callback, &out);
  ASSERT_NE(nullptr, h);
  auto second = audio_test::ToneBlock(0, 48000);
  second.insert(second.begin(), 0);  // an odd address, as a capture buffer may
  VQE_MP3EncoderPutFrame(h, second.data() + 1,
                         static_cast<int>(second.size()) - 1);
  VQE_DestroyMP3Encoder(h);
  ASSERT_GT(out.calls, 1);

  testing_support::TempDir dir;
  const std::string path = dir.File("tone.mp3");
  ASSERT_TRUE(testing_support::WriteFile(path, out.bytes));
  auto d = audio_test::DecodeWithFfmpeg(path, "mp3");
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ("", d.error);
  EXPECT_EQ(rate, d.sampleRate);
  EXPECT_EQ(2, d.channels);
  // LAME keeps its last frame or two until the flush, which destroy drops.
  EXPECT_GE(d.Frames(), rate * 9 / 10);
  EXPECT_LE(d.Frames(), rate * 11 / 10);
  const int64_t start = rate / 4, count = rate / 2;
  EXPECT_NEAR(audio_test::kLeftHz,
              audio_test::DominantFrequency(d, 0, start, count), 10);
  EXPECT_NEAR(audio_test::kRightHz,
              audio_test::DominantFrequency(d, 1, start, count), 10);
}

INSTANTIATE_TEST_SUITE_P(Rates, Mp3ToneTest, ::testing::Values(48000, 44100));

TEST(Mp3EncoderTest, CreateChecksItsSettings) {
  struct Case {
    int rate;
    MP3EncoderParams params;
    bool ok;
  } cases[] = {
      {44100, {2, 128}, true},
      {48000, {12, 128}, true},  // quality above 9 is taken as 9
      {12345, {2, 128}, false},  // no MP3 rate
  };
  for (const Case& c : cases) {
    Output out;
    MP3EncoderHandle h =
        VQE_CreateMP3Encoder(c.rate, &c.params, &Output::Callback, &out);
    EXPECT_EQ(c.ok, h != nullptr) << c.rate << " " << c.params.quality;
    if (h) VQE_DestroyMP3Encoder(h);
  }
  Output out;
  EXPECT_EQ(nullptr, VQE_CreateMP3Encoder(48000, nullptr, &Output::Callback, &out));
}

}  // namespace
