// The AAC encoder through its exports, with ffmpeg as the decoder.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio_module_base.h"
#include "common/test_support.h"
#include "encoder_audio/audio_analysis.h"
#include "libvqencoder.h"

namespace {

using audio_test::DecodeWithFfmpeg;
using audio_test::DominantFrequency;
using audio_test::PowerAt;
using audio_test::ToneBlock;

struct Unit {
  std::vector<unsigned char> data;
  int64_t pts;
  int32_t isKeyFrame;
  int64_t dts;
};

// Everything delivered, in order, by callback ('c') and sink ('s').
struct Collector : IVoIPSink {
  std::vector<Unit> callbackUnits;
  std::vector<Unit> sinkUnits;
  std::string order;
  int throwOnCallbackCalls = 0;  // throw on this many callback calls

  static void Callback(const unsigned char* data, int bytes,
                       const EncodedFrameInfo* info, int infoBytes,
                       void* user) {
    auto* self = static_cast<Collector*>(user);
    EXPECT_EQ(32, infoBytes);
    self->order += 'c';
    self->callbackUnits.push_back(
        {std::vector<unsigned char>(data, data + bytes), info->pts,
         info->isKeyFrame, info->dts});
    if (self->throwOnCallbackCalls > 0) {
      --self->throwOnCallbackCalls;
      throw 42;
    }
  }
  int OnData(const unsigned char* data, int bytes, const EncodedFrameInfo* info,
             int infoBytes) override {
    EXPECT_EQ(32, infoBytes);
    order += 's';
    sinkUnits.push_back({std::vector<unsigned char>(data, data + bytes),
                         info->pts, info->isKeyFrame, info->dts});
    return 1;
  }
};

AACEncoderHandle Create(int rate, Collector* c, int outputFormat = 1) {
  AACEncoderParams p{2, 128, 100, outputFormat};
  return VQE_CreateAACEncoder(rate, &p, &Collector::Callback, c);
}

IAudioEncoderBaseModule* AsModule(AACEncoderHandle h) {
  return reinterpret_cast<IAudioEncoderBaseModule*>(h);
}

int64_t FrameTime(int64_t n, int rate) {
  return static_cast<int64_t>(static_cast<uint64_t>(n) * 92160000ULL / rate);
}

// Feeds the tone in blocks of the given byte sizes, in turn, until at least
// minFrames frames went in, every other block at an odd address; returns the frames taken (remainders of blocks
// that are not whole frames carry junk and are not part of the tone).
int64_t FeedTone(AACEncoderHandle h, const std::vector<int>& blockBytes,
                 int64_t minFrames) {
  int64_t fed = 0;
  bool odd = false;
  while (fed < minFrames) {
    for (int bytes : blockBytes) {
      auto block = ToneBlock(fed, bytes / 4, bytes % 4);
      // Every other block starts at an odd address, as a capture buffer
      // may: the samples must be read without assuming alignment.
      if (odd) block.insert(block.begin(), 0);
      VQE_AACEncoderPutFrame(h, block.data() + (odd ? 1 : 0), bytes);
      odd = !odd;
      fed += bytes / 4;
    }
  }
  return fed;
}

void ExpectAdtsFrame(const std::vector<unsigned char>& f, int rateIndex) {
  ASSERT_GE(f.size(), 8u);
  EXPECT_EQ(0xFF, f[0]);
  EXPECT_EQ(0xF1, f[1]);    // MPEG-4, layer 0, no CRC
  EXPECT_EQ(1, f[2] >> 6);  // object type 2 (LC) - 1
  EXPECT_EQ(rateIndex, (f[2] >> 2) & 0xF);
  EXPECT_EQ(2, ((f[2] & 1) << 2) | (f[3] >> 6));  // two channels
  int length = ((f[3] & 3) << 11) | (f[4] << 3) | (f[5] >> 5);
  EXPECT_EQ(static_cast<int>(f.size()), length);
}

struct StreamCase {
  const char* name;
  int rate;
  int rateIndex;
  std::vector<int> blocks;
};

class AacStreamTest : public ::testing::TestWithParam<StreamCase> {};

// The tone in blocks of mixed sizes (whole frames, partial frames, odd
// byte counts, a single byte, more than a second at once) decodes cleanly
// to the right length, rate, channels and pitch per channel, and the times
// follow the frame numbering with no empty unit anywhere.
TEST_P(AacStreamTest, ToneDecodesCleanlyWithRightPitchAndTimes) {
  REQUIRE_PROGRAM("ffmpeg");
  const StreamCase& tc = GetParam();
  Collector c;
  AACEncoderHandle h = Create(tc.rate, &c);
  ASSERT_NE(nullptr, h);
  const int64_t fedFrames = FeedTone(h, tc.blocks, 96000);
  VQE_DestroyAACEncoder(h);  // drains the held-back frame to the callback

  const int64_t outFrames = fedFrames * tc.rate / 48000;
  const int64_t wholeFrames = outFrames / 1024;
  ASSERT_GE(static_cast<int64_t>(c.callbackUnits.size()), wholeFrames - 2);
  std::string stream;
  for (size_t i = 0; i < c.callbackUnits.size(); ++i) {
    const Unit& u = c.callbackUnits[i];
    SCOPED_TRACE("unit " + std::to_string(i));
    ASSERT_FALSE(u.data.empty());
    ExpectAdtsFrame(u.data, tc.rateIndex);
    // The encoder's look-ahead swallows call 1; unit i comes from call i+2.
    EXPECT_EQ(FrameTime(static_cast<int64_t>(i) + 2, tc.rate), u.pts);
    EXPECT_EQ(0, u.isKeyFrame);
    EXPECT_EQ(0, u.dts);
    stream.append(u.data.begin(), u.data.end());
  }
  // 128 kbit/s for both channels together (64 kbit/s each), not per channel.
  const double kbits =
      stream.size() * 8.0 / 1000 /
      (static_cast<double>(c.callbackUnits.size()) * 1024 / tc.rate);
  EXPECT_NEAR(128, kbits, 20);

  testing_support::TempDir dir;
  const std::string path = dir.File("tone.aac");
  ASSERT_TRUE(testing_support::WriteFile(path, stream));
  auto d = DecodeWithFfmpeg(path, "aac");
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ("", d.error);
  EXPECT_EQ(tc.rate, d.sampleRate);
  EXPECT_EQ(2, d.channels);
  // Decoded: the encoder's 1024 priming samples plus every whole frame;
  // only the partial last frame (and the converter's filter delay) may be
  // missing.
  EXPECT_GE(d.Frames(), outFrames - 2048);
  EXPECT_LE(d.Frames(), outFrames + 2048);

  const int64_t start = tc.rate / 2, count = tc.rate / 4;
  EXPECT_NEAR(audio_test::kLeftHz, DominantFrequency(d, 0, start, count), 10);
  EXPECT_NEAR(audio_test::kRightHz, DominantFrequency(d, 1, start, count), 10);
  // Each channel keeps its own tone: no swap and no mix-down.
  EXPECT_GT(PowerAt(d, 0, audio_test::kLeftHz, start, count),
            100 * PowerAt(d, 0, audio_test::kRightHz, start, count));
  EXPECT_GT(PowerAt(d, 1, audio_test::kRightHz, start, count),
            100 * PowerAt(d, 1, audio_test::kLeftHz, start, count));
  // The level survives (12000 peak in, about 8485 RMS).
  double sum = 0;
  for (int64_t i = start; i < start + count; ++i) {
    double v = d.pcm[i * 2];
    sum += v * v;
  }
  EXPECT_NEAR(8485, std::sqrt(sum / count), 1200);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, AacStreamTest,
    ::testing::Values(
        StreamCase{"Direct48000", 48000, 3, {4096, 4000, 4099, 1, 200000}},
        StreamCase{"Resampled44100", 44100, 4, {4096, 4000, 4099, 1, 200000}},
        StreamCase{"Resampled32000SmallBlocks", 32000, 5, {4, 1000, 12}}),
    [](const ::testing::TestParamInfo<StreamCase>& i) {
      return std::string(i.param.name);
    });

// Frames are cut only when 1024 samples are there; the remainder waits, and
// bytes beyond whole frames are ignored.
TEST(AacEncoderTest, FramesAreCutFromWholeSamplesOnly) {
  Collector c;
  AACEncoderHandle h = Create(48000, &c);
  ASSERT_NE(nullptr, h);
  struct Step {
    int bytes;
    size_t unitsAfter;
  } steps[] = {
      {4096, 0},  // call 1: the encoder holds it back
      {4000, 0},  // 1000 frames wait
      {4000, 1},  // 2000 frames: call 2 gives the first unit
      {4099, 2},  // 976 + 1024 frames: call 3
      {0, 2},           {-4, 2}, {3, 2},
      {192000 * 2, 96},  // two seconds in one put: 48000-frame chunks
  };
  int64_t fed = 0;
  for (const Step& s : steps) {
    if (s.bytes > 0) {
      auto block = ToneBlock(fed, s.bytes / 4, s.bytes % 4);
      VQE_AACEncoderPutFrame(h, block.data(), s.bytes);
      fed += s.bytes / 4;
    } else {
      unsigned char dummy[4] = {};
      VQE_AACEncoderPutFrame(h, dummy, s.bytes);
    }
    EXPECT_EQ(s.unitsAfter, c.callbackUnits.size()) << "after " << s.bytes;
  }
  ASSERT_FALSE(c.callbackUnits.empty());
  EXPECT_EQ(FrameTime(2, 48000), c.callbackUnits[0].pts);
  EXPECT_EQ(3840, c.callbackUnits[0].pts);
  VQE_DestroyAACEncoder(h);
}

TEST(AacEncoderTest, CreateChecksRateObjectTypeAndFormat) {
  struct Case {
    const char* name;
    int rate;
    AACEncoderParams params;
    bool ok;
  } cases[] = {
      {"LC, ADTS", 48000, {2, 128, 100, 1}, true},
      {"LC, raw, 24 kHz", 24000, {2, 64, 100, 0}, true},
      {"no bit rate: quality drives", 48000, {2, 0, 100, 1}, true},
      {"rate without AAC index", 12345, {2, 128, 100, 1}, false},
      {"object type SSR", 48000, {3, 128, 100, 1}, false},
      {"unknown output format", 48000, {2, 128, 100, 2}, false},
      {"negative output format", 48000, {2, 128, 100, -1}, false},
  };
  for (const Case& tc : cases) {
    Collector c;
    AACEncoderHandle h =
        VQE_CreateAACEncoder(tc.rate, &tc.params, &Collector::Callback, &c);
    EXPECT_EQ(tc.ok, h != nullptr) << tc.name;
    if (!h) continue;
    int rate = 0, channels = 0, spf = 0;
    EXPECT_EQ(1, AsModule(h)->GetAudioParams(&rate, &channels, &spf));
    EXPECT_EQ(tc.rate, rate) << tc.name;
    VQE_DestroyAACEncoder(h);
    EXPECT_TRUE(c.callbackUnits.empty()) << tc.name;  // nothing to drain
  }
  Collector c;
  EXPECT_EQ(nullptr,
            VQE_CreateAACEncoder(48000, nullptr, &Collector::Callback, &c));
}

// Raw output is the ADTS output without its 7-byte headers.
TEST(AacEncoderTest, RawFormatIsAdtsWithoutHeaders) {
  Collector adts, raw;
  AACEncoderHandle a = Create(48000, &adts, 1);
  AACEncoderHandle r = Create(48000, &raw, 0);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, r);
  FeedTone(a, {4096}, 48000);
  FeedTone(r, {4096}, 48000);
  VQE_DestroyAACEncoder(a);
  VQE_DestroyAACEncoder(r);
  ASSERT_EQ(adts.callbackUnits.size(), raw.callbackUnits.size());
  ASSERT_GT(raw.callbackUnits.size(), 40u);
  for (size_t i = 0; i < raw.callbackUnits.size(); ++i) {
    const auto& x = adts.callbackUnits[i].data;
    const auto& y = raw.callbackUnits[i].data;
    ASSERT_EQ(x.size(), y.size() + 7) << i;
    EXPECT_TRUE(std::equal(y.begin(), y.end(), x.begin() + 7)) << i;
    EXPECT_NE(0xFF, y[0]) << i;  // no sync word: the muxer keeps it whole
    EXPECT_EQ(adts.callbackUnits[i].pts, raw.callbackUnits[i].pts);
  }
}

// The handle is the muxer's interface: parameters, the sink after the
// callback with the same bytes, and a flush that delivers the held-back
// frame without losing the partial frame still queued.
TEST(AacEncoderTest, SinkFlushAndDestroyThroughTheModuleInterface) {
  Collector c;
  AACEncoderHandle h = Create(44100, &c);
  ASSERT_NE(nullptr, h);
  IAudioEncoderBaseModule* m = AsModule(h);
  int rate = 0, channels = 0, spf = 0;
  ASSERT_EQ(1, m->GetAudioParams(&rate, &channels, &spf));
  EXPECT_EQ(44100, rate);
  EXPECT_EQ(2, channels);
  EXPECT_EQ(1024, spf);

  m->SetSink(&c);
  FeedTone(h, {4096}, 48000);
  const size_t beforeFlush = c.callbackUnits.size();
  ASSERT_GT(beforeFlush, 10u);
  // The held-back frame and the one the encoder's start-up delay pushed
  // past the input's end.
  m->Flush();
  ASSERT_EQ(beforeFlush + 2, c.callbackUnits.size());
  m->Flush();  // nothing more is held
  EXPECT_EQ(beforeFlush + 2, c.callbackUnits.size());
  ASSERT_EQ(c.callbackUnits.size(), c.sinkUnits.size());
  for (size_t i = 0; i < c.sinkUnits.size(); ++i) {
    EXPECT_EQ(c.callbackUnits[i].data, c.sinkUnits[i].data);
    EXPECT_EQ(c.callbackUnits[i].pts, c.sinkUnits[i].pts);
    EXPECT_EQ(FrameTime(static_cast<int64_t>(i) + 2, 44100),
              c.sinkUnits[i].pts);
    EXPECT_FALSE(c.sinkUnits[i].data.empty());
  }
  EXPECT_EQ(std::string(2 * c.sinkUnits.size(), ' '),
            std::string(c.order.size(), ' '));
  for (size_t i = 0; i < c.order.size(); i += 2)
    EXPECT_EQ("cs", c.order.substr(i, 2));

  // Input after a flush starts a new stream; times keep counting.
  FeedTone(h, {4096}, 48000);
  const size_t afterMore = c.callbackUnits.size();
  ASSERT_GT(afterMore, beforeFlush + 10);
  for (size_t i = 1; i < afterMore; ++i)
    EXPECT_GT(c.callbackUnits[i].pts, c.callbackUnits[i - 1].pts);

  // Destroy drains to the callback only: the sink's muxer may be gone.
  const size_t sinkBefore = c.sinkUnits.size();
  VQE_DestroyAACEncoder(h);
  EXPECT_EQ(sinkBefore, c.sinkUnits.size());
  EXPECT_EQ(afterMore + 2, c.callbackUnits.size());
}

// A throwing callback: the put throws the module's text, the lock is free
// again, the same callback (and the sink) get the next units.
TEST(AacEncoderTest, ThrowingCallbackGivesTextAndStaysSet) {
  Collector c;
  c.throwOnCallbackCalls = 1;
  AACEncoderHandle h = Create(48000, &c);
  ASSERT_NE(nullptr, h);
  AsModule(h)->SetSink(&c);
  auto first = ToneBlock(0, 2048);
  const char* text = nullptr;
  try {
    VQE_AACEncoderPutFrame(h, first.data(), static_cast<int>(first.size()));
  } catch (const char* t) {
    text = t;
  }
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ("AAC PutFrame exception", text);
  EXPECT_EQ(1u, c.callbackUnits.size());
  EXPECT_EQ(0u, c.sinkUnits.size());  // the throw cut that delivery short

  // The module lock was released: another thread gets through.
  auto other = std::async(std::launch::async, [h] {
    int r, ch, s;
    return AsModule(h)->GetAudioParams(&r, &ch, &s);
  });
  ASSERT_EQ(std::future_status::ready,
            other.wait_for(std::chrono::seconds(10)));
  EXPECT_EQ(1, other.get());

  auto next = ToneBlock(2048, 1024);
  VQE_AACEncoderPutFrame(h, next.data(), static_cast<int>(next.size()));
  EXPECT_EQ(2u, c.callbackUnits.size());
  EXPECT_EQ(1u, c.sinkUnits.size());
  EXPECT_EQ(c.callbackUnits[1].pts, c.sinkUnits[0].pts);

  // A flush neither throws nor lets the callback cost the sink its frames.
  c.throwOnCallbackCalls = 100;
  EXPECT_NO_THROW(AsModule(h)->Flush());
  EXPECT_EQ(4u, c.callbackUnits.size());
  EXPECT_EQ(3u, c.sinkUnits.size());
  VQE_DestroyAACEncoder(h);
}

}  // namespace
