// The software H.264 encoder through its exports, judged by ffprobe and
// ffmpeg reading what it wrote.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "h264_encoder_module.h"
#include "libvqencoder.h"
#include "port/log.h"
#include "video_session.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;
using video_test::Recorder;

H264EncoderParams Params(int w, int h, int profile, int speed, int lowLatency,
                         int keyInterval, int bitrate = 4000,
                         int frameDuration = 333333) {
  H264EncoderParams p{};
  p.width = w;
  p.height = h;
  p.frameDuration = frameDuration;
  p.bitrate = bitrate;
  p.speed = speed;
  p.profileIdc = profile;
  p.keyFrameInterval = keyInterval;
  p.lowLatency = lowLatency;
  return p;
}

IH264EncoderBaseModule* Module(H264EncoderHandle h) {
  return reinterpret_cast<IH264EncoderBaseModule*>(h);
}

// The body of the first NAL unit of the given type in an Annex-B unit.
std::vector<unsigned char> NalBody(const std::vector<unsigned char>& unit,
                                   int type) {
  const unsigned char* end = unit.data() + unit.size();
  int len = 0;
  const unsigned char* at = FindStartCode(unit.data(), end, &len);
  while (at != end) {
    const unsigned char* body = at + len;
    int nextLen = 0;
    const unsigned char* next = FindStartCode(body, end, &nextLen);
    if (body < end && (body[0] & 0x1f) == type) return {body, next};
    at = next;
    len = nextLen;
  }
  return {};
}

struct StreamCase {
  const char* name;
  int colorFormat;
  int width, height, stridePad;
  int profileIdc;
  std::vector<std::string> profileNames;  // what ffprobe may call it
  int speed, lowLatency, keyInterval;
  friend void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }
};

class H264StreamTest : public testing::TestWithParam<StreamCase> {};

// Every picture put comes out once, in order, with the times and key flags
// the encoder gave it, and a decoder sees the size, the profile asked for,
// the key pictures and the picture that went in.
TEST_P(H264StreamTest, EncodesWhatFfmpegDecodes) {
  const StreamCase& c = GetParam();
  const int kPictures = 36;
  const std::vector<int> forced = {13};
  const int stride = c.width + c.stridePad;
  const H264EncoderParams p = Params(c.width, c.height, c.profileIdc, c.speed,
                                     c.lowLatency, c.keyInterval, 6000);
  Recorder rec;
  H264EncoderHandle h = VQE_CreateH264Encoder(
      kH264EncoderSoftware, c.colorFormat, &p, &Recorder::Callback, &rec);
  ASSERT_NE(h, nullptr);

  int fd = 0, w = 0, ht = 0, spsBytes = 0, ppsBytes = 0;
  unsigned char sps[1024], pps[1024];
  ASSERT_EQ(
      Module(h)->GetOutputParams(&fd, &w, &ht, sps, &spsBytes, pps, &ppsBytes),
      1);
  EXPECT_EQ(fd, 333333);
  EXPECT_EQ(w, c.width);
  EXPECT_EQ(ht, c.height);

  for (int i = 0; i < kPictures; ++i) {
    if (i == forced[0]) Module(h)->ForceKeyFrame();
    const auto frame =
        video_test::PatternFrame(c.colorFormat, c.width, c.height, stride, i);
    ASSERT_EQ(VQE_H264EncoderPutFrame(h, frame.data(), stride), 1) << i;
  }
  VQE_DestroyH264Encoder(h);

  const std::vector<int> key =
      video_test::ExpectedKeyFrames(kPictures, c.keyInterval, forced);
  ASSERT_EQ(rec.units.size(), size_t(kPictures));
  for (int i = 0; i < kPictures; ++i) {
    const EncodedFrameInfo& info = rec.units[i].info;
    EXPECT_FALSE(rec.units[i].data.empty()) << i;
    EXPECT_EQ(info.pts, int64_t(i) * 9 * 333333 / 1000) << i;
    EXPECT_EQ(info.dts, info.pts) << i;
    EXPECT_EQ(info.isKeyFrame, key[i]) << i;
  }
  EXPECT_EQ(NalBody(rec.units[0].data, 7),
            std::vector<unsigned char>(sps, sps + spsBytes));
  EXPECT_EQ(NalBody(rec.units[0].data, 8),
            std::vector<unsigned char>(pps, pps + ppsBytes));

  TempDir dir;
  const std::string file = dir.File("out.h264");
  ASSERT_TRUE(WriteFile(file, rec.Stream()));
  const video_test::ProbeResult probe = video_test::Probe(file, "h264");
  EXPECT_EQ(probe.codec, "h264");
  EXPECT_EQ(probe.width, c.width);
  EXPECT_EQ(probe.height, c.height);
  EXPECT_NE(
      std::find(c.profileNames.begin(), c.profileNames.end(), probe.profile),
      c.profileNames.end())
      << probe.profile;
  EXPECT_EQ(probe.keyFrames, key);

  video_test::ExpectDecodesToPattern(file, "h264", c.width, c.height, kPictures,
                                     {0, forced[0], kPictures - 1});
}

INSTANTIATE_TEST_SUITE_P(Sizes, H264StreamTest,
                         testing::Values(StreamCase{"I420_320x240_baseline",
                                                    kColorI420,
                                                    320,
                                                    240,
                                                    0,
                                                    66,
                                                    {"Baseline",
                                                     "Constrained Baseline"},
                                                    7,
                                                    1,
                                                    10},
                                         StreamCase{"NV12_352x288_main",
                                                    kColorNV12,
                                                    352,
                                                    288,
                                                    0,
                                                    77,
                                                    {"Main"},
                                                    4,
                                                    0,
                                                    15},
                                         StreamCase{"I420_640x360_high_padded",
                                                    kColorI420,
                                                    640,
                                                    360,
                                                    64,
                                                    100,
                                                    {"High"},
                                                    1,
                                                    0,
                                                    12},
                                         StreamCase{"NV12_176x144_high_padded",
                                                    kColorNV12,
                                                    176,
                                                    144,
                                                    16,
                                                    100,
                                                    {"High"},
                                                    7,
                                                    1,
                                                    8}),
                         [](const testing::TestParamInfo<StreamCase>& info) {
                           return std::string(info.param.name);
                         });

// Output times are the library's picture times converted with truncating
// 64-bit arithmetic: picture x 9 x frameDuration / 1000.
TEST(H264TimestampTest, PictureTimesIn90kHz) {
  struct Row {
    int frameDuration;
    int64_t pts[4];
  };
  const Row rows[] = {
      {333333, {0, 2999, 5999, 8999}},   // 30/s: 2999, not 3000
      {400000, {0, 3600, 7200, 10800}},  // 25/s
      {166833, {0, 1501, 3002, 4504}},   // 59.94/s
      {417083, {0, 3753, 7507, 11261}},  // 23.976/s
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.frameDuration);
    const H264EncoderParams p =
        Params(64, 64, 66, 7, 1, 30, 500, row.frameDuration);
    Recorder rec;
    H264EncoderHandle h = VQE_CreateH264Encoder(
        kH264EncoderSoftware, kColorI420, &p, &Recorder::Callback, &rec);
    ASSERT_NE(h, nullptr);
    for (int i = 0; i < 4; ++i) {
      const auto f = video_test::PatternFrame(kColorI420, 64, 64, 64, i);
      ASSERT_EQ(VQE_H264EncoderPutFrame(h, f.data(), 64), 1);
    }
    VQE_DestroyH264Encoder(h);
    ASSERT_EQ(rec.units.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(rec.units[i].info.pts, row.pts[i]) << i;
      EXPECT_EQ(rec.units[i].info.dts, row.pts[i]) << i;
      int32_t marker = 0;
      std::memcpy(&marker, rec.units[i].info.reserved2, 4);
      EXPECT_EQ(marker, 2);
    }
  }
}

// What the create export refuses, before or after looking at parameters.
TEST(H264CreateTest, RefusesBadTypesCodesAndSizes) {
  // Unknown types are refused without reading params; every back end
  // refuses missing params.
  for (int type :
       {0, 3, 8, -1, int(kH264EncoderIntel), int(kH264EncoderNvidia)}) {
    EXPECT_EQ(
        VQE_CreateH264Encoder(type, kColorI420, nullptr, nullptr, nullptr),
        nullptr)
        << type;
  }
  struct Row {
    const char* what;
    int colorFormat;
    H264EncoderParams params;
  };
  const H264EncoderParams good = Params(64, 48, 100, 7, 1, 30);
  auto with = [&](auto change) {
    H264EncoderParams p = good;
    change(p);
    return p;
  };
  const Row rows[] = {
      {"code 0", 0, good},
      {"YVYU", kColorYVYU, good},
      {"VYUY", kColorVYUY, good},
      {"code 9", 9, good},
      {"odd width YUYV", kColorYUYV, with([](auto& p) { p.width = 63; })},
      {"odd height RGB24", kColorRGB24, with([](auto& p) { p.height = 45; })},
      {"odd width I420", kColorI420, with([](auto& p) { p.width = 65; })},
      {"odd height NV12", kColorNV12, with([](auto& p) { p.height = 47; })},
      {"zero width", kColorI420, with([](auto& p) { p.width = 0; })},
      {"negative height", kColorI420, with([](auto& p) { p.height = -48; })},
      {"huge width", kColorI420, with([](auto& p) { p.width = 1 << 20; })},
      {"zero frame duration", kColorI420,
       with([](auto& p) { p.frameDuration = 0; })},
      {"zero bit rate", kColorNV12, with([](auto& p) { p.bitrate = 0; })},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(VQE_CreateH264Encoder(kH264EncoderSoftware, row.colorFormat,
                                    &row.params, nullptr, nullptr),
              nullptr)
        << row.what;
    EXPECT_EQ(
        VQE_CreateH262Encoder(row.colorFormat, &row.params, nullptr, nullptr),
        nullptr)
        << row.what;
  }
  // Unknown profile and speed values fall back, they do not fail.
  const H264EncoderParams odd = with([](auto& p) {
    p.profileIdc = 42;
    p.speed = 2;
  });
  H264EncoderHandle h = VQE_CreateH264Encoder(kH264EncoderSoftware, kColorNV12,
                                              &odd, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  VQE_DestroyH264Encoder(h);
  EXPECT_EQ(VQE_GetSupportedH264Encoders() & kH264EncoderSoftware,
            kH264EncoderSoftware);
}

// Packed and RGB captures go through the converter: the picture comes out
// upright (RGB rows are stored bottom-up), in the right colours, with the
// source pitch taken from the caller's stride.
TEST(H264ConvertedInputTest, PackedAndRgbFramesKeepColourAndOrientation) {
  struct Yuv {
    int y, u, v;
  };
  const Yuv kRed{82, 90, 240}, kBlue{41, 240, 110};  // BT.601 limited range
  struct Row {
    const char* name;
    int colorFormat;
    int stridePad;  // pixels beyond the width in each line
  };
  const Row rows[] = {{"RGB24", kColorRGB24, 0},
                      {"RGB24_padded", kColorRGB24, 8},
                      {"RGB32", kColorRGB32, 0},
                      {"YUYV_padded", kColorYUYV, 16},
                      {"UYVY", kColorUYVY, 0}};
  const int w = 96, h = 64, kPictures = 6;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int stride = w + row.stridePad;
    const int bpp = row.colorFormat == kColorRGB24   ? 3
                    : row.colorFormat == kColorRGB32 ? 4
                                                     : 2;
    // The upper half of the picture red, the lower half blue.
    std::vector<unsigned char> frame(size_t(stride) * bpp * h, 0x55);
    for (int line = 0; line < h; ++line) {
      // RGB lines are stored bottom-up: the first stored line is the last.
      const int pictureRow =
          (row.colorFormat == kColorRGB24 || row.colorFormat == kColorRGB32)
              ? h - 1 - line
              : line;
      const bool upper = pictureRow < h / 2;
      unsigned char* p = frame.data() + size_t(line) * stride * bpp;
      for (int x = 0; x < w; ++x) {
        if (bpp >= 3) {  // B, G, R(, X) in memory
          p[x * bpp + 0] = upper ? 0 : 255;
          p[x * bpp + 1] = 0;
          p[x * bpp + 2] = upper ? 255 : 0;
        } else {
          const Yuv& c = upper ? kRed : kBlue;
          const bool yuyv = row.colorFormat == kColorYUYV;
          p[x * 2 + (yuyv ? 0 : 1)] = static_cast<unsigned char>(c.y);
          p[x * 2 + (yuyv ? 1 : 0)] =
              static_cast<unsigned char>((x & 1) ? c.v : c.u);
        }
      }
    }
    const H264EncoderParams prm = Params(w, h, 100, 7, 1, 30, 2000);
    Recorder rec;
    H264EncoderHandle enc = VQE_CreateH264Encoder(
        kH264EncoderSoftware, row.colorFormat, &prm, &Recorder::Callback, &rec);
    ASSERT_NE(enc, nullptr);
    for (int i = 0; i < kPictures; ++i) {
      ASSERT_EQ(VQE_H264EncoderPutFrame(enc, frame.data(), stride), 1);
    }
    VQE_DestroyH264Encoder(enc);
    ASSERT_EQ(rec.units.size(), size_t(kPictures));

    TempDir dir;
    const std::string file = dir.File("out.h264");
    ASSERT_TRUE(WriteFile(file, rec.Stream()));
    std::string decoded;
    EXPECT_EQ(video_test::Decode(file, "h264", &decoded), "");
    ASSERT_EQ(decoded.size(), size_t(w) * h * 3 / 2 * kPictures);
    const auto* y = reinterpret_cast<const unsigned char*>(decoded.data());
    const unsigned char* u = y + w * h;
    const unsigned char* v = u + w * h / 4;
    // Sample well inside each half, away from the boundary's chroma blur.
    for (const auto& probe :
         {std::make_pair(h / 4, kRed), std::make_pair(3 * h / 4, kBlue)}) {
      const int py = probe.first;
      const Yuv& want = probe.second;
      const int px = w / 2;
      EXPECT_NEAR(y[py * w + px], want.y, 8) << "row " << py;
      EXPECT_NEAR(u[(py / 2) * (w / 2) + px / 2], want.u, 8) << "row " << py;
      EXPECT_NEAR(v[(py / 2) * (w / 2) + px / 2], want.v, 8) << "row " << py;
    }
  }
}

// x264 records its settings in the version SEI of the first unit: the VBV
// maximum is the integer part of 1.2 x the bit rate, and it is in force.
TEST(H264ParamsTest, VbvMaximumTakesEffect) {
  struct Row {
    int bitrate;
    const char* settings;
  };
  const Row rows[] = {{4000, "vbv_maxrate=4800 vbv_bufsize=4800"},
                      {3, "vbv_maxrate=3 vbv_bufsize=3"}};
  for (const Row& row : rows) {
    const H264EncoderParams p = Params(64, 64, 77, 4, 1, 30, row.bitrate);
    Recorder rec;
    H264EncoderHandle h = VQE_CreateH264Encoder(
        kH264EncoderSoftware, kColorI420, &p, &Recorder::Callback, &rec);
    ASSERT_NE(h, nullptr);
    const auto f = video_test::PatternFrame(kColorI420, 64, 64, 64, 0);
    ASSERT_EQ(VQE_H264EncoderPutFrame(h, f.data(), 64), 1);
    VQE_DestroyH264Encoder(h);
    ASSERT_FALSE(rec.units.empty());
    const std::string sei(rec.units[0].data.begin(), rec.units[0].data.end());
    EXPECT_NE(sei.find(row.settings), std::string::npos) << row.bitrate;
  }
}

struct LogLines {
  std::mutex mutex;
  std::vector<std::string> lines;
  static void Collect(port::LogLevel, const char* message, void* user) {
    auto* self = static_cast<LogLines*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->lines.push_back(message);
  }
  std::vector<std::string> With(const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> found;
    for (const std::string& l : lines) {
      if (l.find(part) != std::string::npos) found.push_back(l);
    }
    return found;
  }
};

// Far below what the pictures need, x264 warns of a VBV underflow at every
// picture: the warning is logged once, and when the encoder closes one
// more line says how many there were.
TEST(H264ParamsTest, RepeatedUnderflowIsLoggedOnceThenCounted) {
  LogLines log;
  port::SetLogHandler(&LogLines::Collect, &log);
  const H264EncoderParams p = Params(64, 64, 77, 4, 1, 30, 3);
  Recorder rec;
  H264EncoderHandle h = VQE_CreateH264Encoder(kH264EncoderSoftware, kColorI420,
                                              &p, &Recorder::Callback, &rec);
  ASSERT_NE(h, nullptr);
  for (int i = 0; i < 60; ++i) {
    const auto f = video_test::PatternFrame(kColorI420, 64, 64, 64, i);
    ASSERT_EQ(VQE_H264EncoderPutFrame(h, f.data(), 64), 1);
  }
  EXPECT_EQ(log.With("VBV underflow").size(), 1u);
  VQE_DestroyH264Encoder(h);
  port::SetLogHandler(nullptr, nullptr);
  const std::vector<std::string> lines = log.With("VBV underflow");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("x264: VBV underflow", 0), 0u) << lines[0];
  EXPECT_NE(lines[1].find(" times in all)"), std::string::npos) << lines[1];
}

class CountingSink : public IVoIPSink {
 public:
  int OnData(const unsigned char*, int bytes, const EncodedFrameInfo*,
             int) override {
    ++calls;
    if (bytes <= 0) ++empty;
    if (throws) throw 7;
    return 1;
  }
  int calls = 0;
  int empty = 0;
  bool throws = false;
};

struct ThrowCounter {
  int calls = 0;
  bool throws = false;
  static void Callback(const unsigned char*, int, const EncodedFrameInfo*, int,
                       void* user) {
    auto* self = static_cast<ThrowCounter*>(user);
    ++self->calls;
    if (self->throws) throw std::string("callback failed");
  }
};

// A callback or sink that throws makes exactly one put throw the text; the
// encoder then forgets both and goes on encoding for nobody. The H.262
// module shares the rule and the text.
TEST(H264DeliveryTest, ThrowingOutputIsForgottenAfterOneException) {
  for (bool mpeg2 : {false, true}) {
    for (bool sinkThrows : {false, true}) {
      SCOPED_TRACE(std::string(mpeg2 ? "H.262, " : "H.264, ") +
                   (sinkThrows ? "sink throws" : "callback throws"));
      const H264EncoderParams p = Params(96, 64, 66, 7, 1, 30, 500);
      ThrowCounter cb;
      cb.throws = !sinkThrows;
      CountingSink sink;
      sink.throws = sinkThrows;
      H264EncoderHandle h =
          mpeg2 ? VQE_CreateH262Encoder(kColorI420, &p, &ThrowCounter::Callback,
                                        &cb)
                : VQE_CreateH264Encoder(kH264EncoderSoftware, kColorI420, &p,
                                        &ThrowCounter::Callback, &cb);
      ASSERT_NE(h, nullptr);
      Module(h)->SetSink(&sink);
      int exceptions = 0;
      for (int i = 0; i < 30; ++i) {
        const auto f = video_test::PatternFrame(kColorI420, 96, 64, 96, i);
        try {
          EXPECT_EQ(VQE_H264EncoderPutFrame(h, f.data(), 96), 1);
        } catch (const char* text) {
          EXPECT_STREQ(text, "X264 output exception");
          ++exceptions;
        }
      }
      EXPECT_EQ(Module(h)->Flush(), 1);
      VQE_DestroyH264Encoder(h);
      EXPECT_EQ(exceptions, 1);
      EXPECT_EQ(cb.calls, 1);
      EXPECT_EQ(sink.calls, sinkThrows ? 1 : 0);
    }
  }
}

// Pictures the encoder held back reach callback and sink at Flush (what a
// muxer calls before it closes its file), and nothing is ever empty. Without
// a Flush, Destroy hands the rest to the callback alone.
TEST(H264DeliveryTest, FlushAndDestroyDeliverHeldPictures) {
  const int kPictures = 24;
  for (bool flush : {true, false}) {
    SCOPED_TRACE(flush ? "flush" : "destroy only");
    const H264EncoderParams p = Params(128, 96, 100, 1, 0, 50, 800);
    Recorder rec;
    CountingSink sink;
    H264EncoderHandle h = VQE_CreateH264Encoder(
        kH264EncoderSoftware, kColorI420, &p, &Recorder::Callback, &rec);
    ASSERT_NE(h, nullptr);
    Module(h)->SetSink(&sink);
    for (int i = 0; i < kPictures; ++i) {
      const auto f = video_test::PatternFrame(kColorI420, 128, 96, 128, i);
      ASSERT_EQ(VQE_H264EncoderPutFrame(h, f.data(), 128), 1);
    }
    // The look-ahead of the slow preset holds pictures back.
    const size_t duringPuts = rec.units.size();
    EXPECT_LT(duringPuts, size_t(kPictures));
    EXPECT_EQ(sink.calls, int(duringPuts));
    if (flush) {
      EXPECT_EQ(Module(h)->Flush(), 1);
      EXPECT_EQ(rec.units.size(), size_t(kPictures));
      EXPECT_EQ(sink.calls, kPictures);
      // Drained for good: no more pictures are taken.
      const auto f = video_test::PatternFrame(kColorI420, 128, 96, 128, 0);
      EXPECT_EQ(VQE_H264EncoderPutFrame(h, f.data(), 128), 0);
      Module(h)->SetSink(nullptr);
    }
    VQE_DestroyH264Encoder(h);
    EXPECT_EQ(rec.units.size(), size_t(kPictures));
    EXPECT_EQ(sink.calls,
              int(duringPuts) + (flush ? kPictures - int(duringPuts) : 0));
    EXPECT_EQ(sink.empty, 0);
    for (size_t i = 0; i < rec.units.size(); ++i) {
      EXPECT_FALSE(rec.units[i].data.empty());
      EXPECT_EQ(rec.units[i].info.pts, int64_t(i) * 9 * 333333 / 1000);
    }
  }
}

// A 16x16 picture's first unit (version SEI, parameter sets, slice) is larger
// than width x height x 3 bytes: it is still delivered whole.
TEST(H264DeliveryTest, TinyPictureWithLargeFirstUnit) {
  const H264EncoderParams p = Params(16, 16, 100, 1, 1, 30, 300);
  Recorder rec;
  H264EncoderHandle h = VQE_CreateH264Encoder(kH264EncoderSoftware, kColorI420,
                                              &p, &Recorder::Callback, &rec);
  ASSERT_NE(h, nullptr);
  for (int i = 0; i < 8; ++i) {
    const auto f = video_test::PatternFrame(kColorI420, 16, 16, 16, i);
    ASSERT_EQ(VQE_H264EncoderPutFrame(h, f.data(), 16), 1);
  }
  VQE_DestroyH264Encoder(h);
  ASSERT_EQ(rec.units.size(), 8u);
  EXPECT_GT(rec.units[0].data.size(), size_t(16 * 16 * 3));
  TempDir dir;
  const std::string file = dir.File("tiny.h264");
  ASSERT_TRUE(WriteFile(file, rec.Stream()));
  const auto probe = video_test::Probe(file, "h264");
  EXPECT_EQ(probe.width, 16);
  EXPECT_EQ(probe.height, 16);
  EXPECT_EQ(probe.keyFrames.size(), 8u);
  EXPECT_EQ(video_test::Decode(file, "h264", nullptr), "");
}

// A muxer being closed unbinds its sink while the capture thread may be
// inside a put: once SetSink(NULL) returns, the sink is never entered again
// (the muxer is torn down right after), so it waits for a delivery under
// way. The sink dawdles inside OnData to hold that delivery open.
TEST(H264DeliveryTest, UnbindingTheSinkWaitsForADeliveryInProgress) {
  struct SlowSink : IVoIPSink {
    int OnData(const unsigned char*, int, const EncodedFrameInfo*,
               int) override {
      if (gone) ++late;
      entered = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (gone) ++late;
      return 1;
    }
    std::atomic<bool> entered{false};
    std::atomic<bool> gone{false};
    std::atomic<int> late{0};
  };
  for (bool mpeg2 : {false, true}) {
    SCOPED_TRACE(mpeg2 ? "H.262" : "H.264");
    const H264EncoderParams p = Params(96, 64, 66, 7, 1, 30, 500);
    H264EncoderHandle h =
        mpeg2 ? VQE_CreateH262Encoder(kColorI420, &p, nullptr, nullptr)
              : VQE_CreateH264Encoder(kH264EncoderSoftware, kColorI420, &p,
                                      nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    SlowSink sink;
    Module(h)->SetSink(&sink);
    std::atomic<bool> stop{false};
    std::thread capture([&] {
      for (int i = 0; i < 200 && !stop; ++i) {
        const auto f = video_test::PatternFrame(kColorI420, 96, 64, 96, i);
        EXPECT_EQ(VQE_H264EncoderPutFrame(h, f.data(), 96), 1);
      }
    });
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!sink.entered && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(sink.entered);
    Module(h)->SetSink(nullptr);
    sink.gone = true;
    stop = true;
    capture.join();
    VQE_DestroyH264Encoder(h);
    EXPECT_EQ(sink.late, 0);
  }
}

// A pitch below the width would read outside the caller's frame.
TEST(H264DeliveryTest, RefusesPitchBelowWidth) {
  const H264EncoderParams p = Params(64, 64, 66, 7, 1, 30);
  H264EncoderHandle h = VQE_CreateH264Encoder(kH264EncoderSoftware, kColorI420,
                                              &p, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  const auto f = video_test::PatternFrame(kColorI420, 64, 64, 64, 0);
  EXPECT_EQ(VQE_H264EncoderPutFrame(h, f.data(), 32), 0);
  EXPECT_EQ(VQE_H264EncoderPutFrame(h, f.data(), 64), 1);
  VQE_DestroyH264Encoder(h);
}

}  // namespace
