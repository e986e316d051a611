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

// The sampling rate and bit rate an MP3 frame header declares (ISO 11172-3
// and 13818-3, layer III); {0, 0} when data does not start with one.
struct FrameHeader {
  int rate = 0;
  int kbps = 0;
};
FrameHeader ReadFrameHeader(const std::string& data) {
  static const int kV1Kbps[] = {0,   32,  40,  48,  56,  64,  80, 96,
                                112, 128, 160, 192, 224, 256, 320};
  static const int kV2Kbps[] = {0,  8,  16, 24,  32,  40,  48, 56,
                                64, 80, 96, 112, 128, 144, 160};
  static const int kRates[3][3] = {{11025, 12000, 8000},    // MPEG-2.5
                                   {22050, 24000, 16000},   // MPEG-2
                                   {44100, 48000, 32000}};  // MPEG-1
  FrameHeader h;
  if (data.size() < 4) return h;
  const auto b = [&data](int i) { return static_cast<uint8_t>(data[i]); };
  if (b(0) != 0xFF || (b(1) & 0xE0) != 0xE0) return h;  // no sync
  const int version = (b(1) >> 3) & 3;                  // 0: 2.5, 2: 2, 3: 1
  const int layer = (b(1) >> 1) & 3;                    // 1: layer III
  const int bitrateIndex = b(2) >> 4;
  const int rateIndex = (b(2) >> 2) & 3;
  if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 ||
      rateIndex == 3) {
    return h;
  }
  h.rate = kRates[version == 0 ? 0 : version - 1][rateIndex];
  h.kbps = (version == 3 ? kV1Kbps : kV2Kbps)[bitrateIndex];
  return h;
}

// What the header promises is what create accepts, and an accepted setting
// is what the stream's frames then declare: LAME on its own would take a
// rate of 0 (choosing one itself) and move an unusable bit rate to a
// neighbour without a word.
TEST(Mp3EncoderTest, CreateTakesExactlyTheDocumentedSettings) {
  struct Case {
    const char* what;
    int rate;
    MP3EncoderParams params;
    bool ok;
  } cases[] = {
      {"MPEG-1", 44100, {2, 128}, true},
      {"MPEG-1 lowest", 32000, {2, 32}, true},
      {"MPEG-1 highest", 48000, {2, 320}, true},
      {"MPEG-2 highest", 22050, {2, 160}, true},
      {"MPEG-2 lowest", 16000, {2, 8}, true},
      {"MPEG-2.5 highest", 8000, {2, 64}, true},
      {"MPEG-2.5", 11025, {5, 32}, true},
      {"quality above 9 taken as 9", 48000, {12, 128}, true},
      {"quality below 0 taken as 0", 24000, {-3, 64}, true},
      {"rate 0", 0, {2, 128}, false},
      {"negative rate", -44100, {2, 128}, false},
      {"no MP3 rate", 12345, {2, 128}, false},
      {"rate above MPEG-1", 96000, {2, 128}, false},
      {"bit rate 0", 48000, {2, 0}, false},
      {"negative bit rate", 48000, {2, -128}, false},
      {"between two steps", 48000, {2, 100}, false},
      {"below MPEG-1", 48000, {2, 16}, false},
      {"above MPEG-1", 44100, {2, 384}, false},
      {"above MPEG-2", 22050, {2, 192}, false},
      {"MPEG-2 step but above MPEG-2.5", 8000, {2, 80}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Output out;
    MP3EncoderHandle h =
        VQE_CreateMP3Encoder(c.rate, &c.params, &Output::Callback, &out);
    EXPECT_EQ(c.ok, h != nullptr)
        << c.rate << " Hz, " << c.params.bitrate << " kbit/s";
    if (!h) continue;
    // A quarter second is several frames at every rate.
    const auto block = audio_test::ToneBlock(0, 12000);
    VQE_MP3EncoderPutFrame(h, block.data(), static_cast<int>(block.size()));
    VQE_DestroyMP3Encoder(h);
    const FrameHeader header = ReadFrameHeader(out.bytes);
    EXPECT_EQ(c.rate, header.rate);
    EXPECT_EQ(c.params.bitrate, header.kbps);
  }
  Output out;
  EXPECT_EQ(nullptr,
            VQE_CreateMP3Encoder(48000, nullptr, &Output::Callback, &out));
}

}  // namespace
