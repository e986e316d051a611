// The H.262 (MPEG-2 video) encoder through its exports, judged by ffprobe
// and ffmpeg reading what it wrote.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "h262_encoder_module.h"
#include "libvqencoder.h"
#include "video_session.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;
using video_test::Recorder;

// The handle is the module itself, which gives the test GetOutputParams and ForceKeyFrame, neither
// of which is exported.
IH264EncoderBaseModule* Module(H264EncoderHandle h) {
  return reinterpret_cast<IH264EncoderBaseModule*>(h);
}

// stridePad is added to the width to form the pitch; profileIdc takes H.264 values, and
// profileName is what ffprobe should report.
struct Mpeg2Case {
  const char* name;
  int colorFormat;
  int width, height, stridePad;
  int profileIdc;
  const char* profileName;
  // In 100 ns units, as the timestamp check implies: 400000 is 40 ms, 25 pictures a second.
  int frameDuration;
  friend void PrintTo(const Mpeg2Case& c, std::ostream* os) { *os << c.name; }
};

class H262StreamTest : public testing::TestWithParam<Mpeg2Case> {};

// One picture per put, key pictures at each interval and each forced one,
// the profile asked for, the picture that went in, and times in the module's
// own arithmetic whatever rate the stream names.
TEST_P(H262StreamTest, EncodesWhatFfmpegDecodes) {
  const Mpeg2Case& c = GetParam();
  const int kPictures = 30;
  const int kKeyInterval = 12;
  const std::vector<int> forced = {7};
  const int stride = c.width + c.stridePad;
  H264EncoderParams p{};
  p.width = c.width;
  p.height = c.height;
  p.frameDuration = c.frameDuration;
  p.bitrate = 8000;
  p.speed = 4;
  p.profileIdc = c.profileIdc;
  p.keyFrameInterval = kKeyInterval;
  Recorder rec;
  H264EncoderHandle h =
      VQE_CreateH262Encoder(c.colorFormat, &p, &Recorder::Callback, &rec);
  ASSERT_NE(h, nullptr);
  int fd, w, ht, spsBytes, ppsBytes;
  unsigned char sps[1024], pps[1024];
  // The H.262 module answers 0 here, while the H.264 module answers 1 and returns parameter sets.
  EXPECT_EQ(
      Module(h)->GetOutputParams(&fd, &w, &ht, sps, &spsBytes, pps, &ppsBytes),
      0);
  for (int i = 0; i < kPictures; ++i) {
    // The key picture is forced before picture 7 is put, so picture 7 itself must be key.
    if (i == forced[0]) Module(h)->ForceKeyFrame();
    const auto frame =
        video_test::PatternFrame(c.colorFormat, c.width, c.height, stride, i);
    ASSERT_EQ(VQE_H262EncoderPutFrame(h, frame.data(), stride), 1) << i;
    // No output delay: each put delivers its own picture.
    ASSERT_EQ(rec.units.size(), size_t(i + 1));
  }
  VQE_DestroyH262Encoder(h);

  const std::vector<int> key =
      video_test::ExpectedKeyFrames(kPictures, kKeyInterval, forced);
  ASSERT_EQ(rec.units.size(), size_t(kPictures));
  for (int i = 0; i < kPictures; ++i) {
    // Times are in 90 kHz ticks with truncation: at 400000, picture 3 gives 3 x 9 x 400000 / 1000
    // = 10800. dts equal to pts means no reordering.
    EXPECT_EQ(rec.units[i].info.pts, int64_t(i) * 9 * c.frameDuration / 1000);
    EXPECT_EQ(rec.units[i].info.dts, rec.units[i].info.pts);
    EXPECT_EQ(rec.units[i].info.isKeyFrame, key[i]) << i;
  }

  TempDir dir;
  const std::string file = dir.File("out.m2v");
  ASSERT_TRUE(WriteFile(file, rec.Stream()));
  // "mpegvideo" is ffmpeg's raw MPEG video demuxer; the file holds bare picture units with no
  // container.
  const auto probe = video_test::Probe(file, "mpegvideo");
  EXPECT_EQ(probe.codec, "mpeg2video");
  EXPECT_EQ(probe.profile, c.profileName);
  EXPECT_EQ(probe.width, c.width);
  EXPECT_EQ(probe.height, c.height);
  EXPECT_EQ(probe.keyFrames, key);
  // The decoded pictures checked are the first, the forced key picture and the last.
  video_test::ExpectDecodesToPattern(file, "mpegvideo", c.width, c.height,
                                     kPictures, {0, forced[0], kPictures - 1});
}

// Profiles 66 and 42 both expect Simple, 77 Main and 100 High; two cases pad the pitch to test the
// stride path.
INSTANTIATE_TEST_SUITE_P(
    Profiles, H262StreamTest,
    testing::Values(Mpeg2Case{"I420_simple_from_66", kColorI420, 352, 288, 0,
                              66, "Simple", 400000},
                    Mpeg2Case{"NV12_main", kColorNV12, 320, 240, 32, 77, "Main",
                              333333},
                    Mpeg2Case{"I420_high_padded", kColorI420, 480, 272, 16, 100,
                              "High", 166833},
                    Mpeg2Case{"NV12_simple_from_42", kColorNV12, 176, 144, 0,
                              42, "Simple", 417083}),
    [](const testing::TestParamInfo<Mpeg2Case>& info) {
      return std::string(info.param.name);
    });

TEST(H262RateTest, NearestMpeg2FrameRate) {
  struct Row {
    int frameDuration;
    int num, den;
  };
  // The nearest standard rate wins: 333333 is 30.0/s and maps to 30/1, while 333667 maps to
  // 30000/1001. 1000000 (10/s) falls to the slowest rate in the table, 24000/1001. 100000 (100/s)
  // rises to the fastest, 60/1.
  const Row rows[] = {{333333, 30, 1},       {333667, 30000, 1001},
                      {400000, 25, 1},       {166833, 60000, 1001},
                      {417083, 24000, 1001}, {1000000, 24000, 1001},
                      {100000, 60, 1}};
  for (const Row& r : rows) {
    const AVRational q = CH262EncoderModule::NearestFrameRate(r.frameDuration);
    EXPECT_EQ(q.num, r.num) << r.frameDuration;
    EXPECT_EQ(q.den, r.den) << r.frameDuration;
  }
}

}  // namespace
