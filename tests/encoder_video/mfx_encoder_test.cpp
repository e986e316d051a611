// The Intel back end through its exports, with the in-process fake SDK
// (x264 and libyuv inside) behind its table of SDK calls; ffprobe and
// ffmpeg judge what it delivers and what the muxer writes.
#include <dirent.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "fake_mfx.h"
#include "h264_module_base.h"
#include "libvqencoder.h"
#include "mfx/mfx_utils.h"
#include "mp4/mp4_test_media.h"
#include "video_session.h"

namespace {

// "At once" for a back end without its hardware: far below any time-out it
// could be waiting on, with room for a busy machine and the sanitizers.
constexpr long kAtOnceMs = 1000;

using testing_support::TempDir;
using testing_support::WriteFile;
using video_test::Recorder;

// Settings mirrors H264EncoderParams field for field; Params() fills that struct positionally, so
// adding or reordering a field here or there silently shifts every later value. Frame duration is
// in 100 ns units: 333333 gives 30/1 in the frame-rate table below.
struct Settings {
  int width = 320, height = 240;
  int frameDuration = 333333;
  int bitrate = 2000;
  int speed = 4;
  int profileIdc = 100;
  int keyFrameInterval = 30;
  int gopRefDist = 0;
  int outputWidth = 0, outputHeight = 0;
  int lowLatency = 0;

  H264EncoderParams Params() const {
    return H264EncoderParams{
        width,       height,       frameDuration,    bitrate,
        speed,       profileIdc,   keyFrameInterval, gopRefDist,
        outputWidth, outputHeight, lowLatency};
  }
};

// Gives the tests the module behind an exported handle, so they can call GetOutputParams,
// ForceKeyFrame, SetSink and Flush, which have no export of their own; it relies on the handle
// being that module's pointer.
IH264EncoderBaseModule* Module(H264EncoderHandle h) {
  return reinterpret_cast<IH264EncoderBaseModule*>(h);
}

// The params live on this stack frame only for the call. A null recorder passes no callback, so
// whatever the encoder delivers reaches only a sink, if one is set.
H264EncoderHandle CreateIntel(int colorFormat, const Settings& s,
                              Recorder* rec) {
  const H264EncoderParams p = s.Params();
  return VQE_CreateH264Encoder(kH264EncoderIntel, colorFormat, &p,
                               rec ? &Recorder::Callback : nullptr, rec);
}

// Rounds to nearest by adding 0.5 before truncation (254.6 becomes 255), and pins anything outside
// 0 to 255 to the edge.
unsigned char Clamp(double v) {
  return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5);
}

// The moving pattern of video_session in any colour code the back end
// takes, lines stride pixels apart (RGB32 stored bottom-up, as captured).
std::vector<unsigned char> Frame(int colorFormat, int w, int h, int stride,
                                 int index) {
  // I420 and NV12 come from the shared pattern helper as they are; RGB32 and YUYV are built below
  // from its I420 planes.
  if (colorFormat == kColorI420 || colorFormat == kColorNV12) {
    return video_test::PatternFrame(colorFormat, w, h, stride, index);
  }
  // The I420 planes are packed with no padding: for 320x240, U starts at byte 76800 and V at byte
  // 96000.
  const auto yuv = video_test::PatternI420(w, h, index);
  const unsigned char* Y = yuv.data();
  const unsigned char* U = Y + w * h;
  const unsigned char* V = U + (w / 2) * (h / 2);
  // Stride counts pixels, so a line takes stride times bpp bytes. Padding past the width keeps the
  // fill 0xEE, so a back end that reads it shows up in the picture.
  const int bpp = colorFormat == kColorRGB32 ? 4 : 2;
  std::vector<unsigned char> f(size_t(stride) * bpp * h, 0xEE);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int l = Y[y * w + x];
      // Each 2x2 block of pixels shares one chroma sample, taken at (x/2, y/2).
      const int u = U[(y / 2) * (w / 2) + x / 2];
      const int v = V[(y / 2) * (w / 2) + x / 2];
      // YUYV holds two bytes per pixel: luma, then U on even x and V on odd x, giving Y0 U Y1 V
      // per pixel pair.
      if (colorFormat == kColorYUYV) {
        unsigned char* p = f.data() + size_t(y) * stride * 2 + x * 2;
        p[0] = static_cast<unsigned char>(l);
        p[1] = static_cast<unsigned char>((x & 1) ? v : u);
      } else {  // BT.601 limited range, B G R X, last line first
        // Line y of the picture is written to memory line h-1-y, so the top of the picture is
        // stored last.
        unsigned char* p = f.data() + size_t(h - 1 - y) * stride * 4 + x * 4;
        // Black (l=16, u=v=128) gives c=0 and 0 in all three channels; white (l=235) gives
        // c=254.9, which rounds to 255.
        const double c = 1.164 * (l - 16);
        p[0] = Clamp(c + 2.018 * (u - 128));
        p[1] = Clamp(c - 0.813 * (v - 128) - 0.391 * (u - 128));
        p[2] = Clamp(c + 1.596 * (v - 128));
        p[3] = 0xFF;
      }
    }
  }
  return f;
}

// The body of the first NAL unit of the given type in an Annex-B unit.
std::vector<unsigned char> NalBody(const std::vector<unsigned char>& unit,
                                   int type) {
  // FindStartCode gives the start-code position and its length, or end when there is none. A
  // unit's body runs from after its start code up to the next start code or the end. The NAL type
  // is the low five bits of the first body byte (7 for SPS, 8 for PPS). An empty vector means no
  // unit of that type was found.
  const unsigned char* end = unit.data() + unit.size();
  int len = 0;
  const unsigned char* at = FindStartCode(unit.data(), end, &len);
  while (at != end) {
    const unsigned char* body = at + len;
    int nextLen = 0;
    const unsigned char* next = FindStartCode(body, end, &nextLen);
    // body < end skips a start code that sits at the very end, so body[0] is never read past the
    // data.
    if (body < end && (body[0] & 0x1f) == type) return {body, next};
    at = next;
    len = nextLen;
  }
  return {};
}

// Each rule the fake SDK saw broken becomes its own failure, with its text.
void ExpectNoFaults() {
  for (const std::string& f : fake_mfx::record().faults)
    ADD_FAILURE() << "SDK rule broken: " << f;
}

// Both counts must be back at zero: every session and device that was opened has been closed.
void ExpectSessionsClosed() {
  EXPECT_EQ(fake_mfx::record().sessionsOpen, 0);
  EXPECT_EQ(fake_mfx::record().devicesOpen, 0);
}

// Counts deliveries and empty ones, and throws the int 7 when throws is set, so the back end's
// handling of a failing sink can be checked.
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

// The support mask and the create follow what the machine offers: a
// render node with a runtime that gives a hardware session, or not.
TEST(MfxSupportTest, MaskAndCreateFollowTheSession) {
  // devices sets how many render nodes the fake shows; runtime sets whether it grants a hardware
  // session. available is the expected result for both the mask and the create.
  struct Row {
    const char* what;
    int devices;
    bool runtime;
    bool available;
  };
  const Row rows[] = {{"render node and runtime", 1, true, true},
                      {"two render nodes", 2, true, true},
                      {"no render node", 0, true, false},
                      {"runtime refuses", 1, false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The Scope is made anew for each row, before that row's controls are set.
    fake_mfx::Scope fake;
    fake_mfx::controls().devices = row.devices;
    fake_mfx::controls().runtime = row.runtime;
    const int mask = VQE_GetSupportedH264Encoders();
    // The software bit is expected whatever the fake offers; only the Intel bit follows the row.
    EXPECT_EQ(mask & kH264EncoderSoftware, kH264EncoderSoftware);
    EXPECT_EQ((mask & kH264EncoderIntel) != 0, row.available);
    // Checked right after the support query, so a session opened only to probe must already be
    // closed.
    ExpectSessionsClosed();
    Settings s;
    H264EncoderHandle h = CreateIntel(kColorNV12, s, nullptr);
    EXPECT_EQ(h != nullptr, row.available);
    if (h) VQE_DestroyH264Encoder(h);
    ExpectSessionsClosed();
    ExpectNoFaults();
  }
}

// This machine has no /dev/dri: the Intel back end is absent at once.
TEST(MfxSupportTest, AbsentAtOnceWithoutRenderNode) {
  // Skips only when a renderD entry exists. A missing /dev/dri makes opendir return null, and the
  // test runs.
  if (DIR* dri = opendir("/dev/dri")) {
    bool render = false;
    while (const dirent* e = readdir(dri))
      render |= std::strncmp(e->d_name, "renderD", 7) == 0;
    closedir(dri);
    if (render) GTEST_SKIP() << "this machine has a render node";
  }
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  const int mask = VQE_GetSupportedH264Encoders();
  const auto t1 = Clock::now();
  EXPECT_EQ(mask & (kH264EncoderSoftware | kH264EncoderIntel),
            kH264EncoderSoftware);
  // Both the query and the failed create must finish within kAtOnceMs.
  EXPECT_LT(
      std::chrono::duration_cast<std::chrono::milliseconds>(t1 - t0).count(),
      kAtOnceMs);
  Settings s;
  const auto t2 = Clock::now();
  H264EncoderHandle h = CreateIntel(kColorI420, s, nullptr);
  const auto t3 = Clock::now();
  EXPECT_EQ(h, nullptr);
  if (h) VQE_DestroyH264Encoder(h);
  EXPECT_LT(
      std::chrono::duration_cast<std::chrono::milliseconds>(t3 - t2).count(),
      kAtOnceMs);
}

// What the create refuses: colour codes without a loader (RGB24 among
// them), odd or impossible sizes, unusable rates. No session stays open.
TEST(MfxCreateTest, RefusesCodesSizesAndRates) {
  // One Scope covers all rows, so encoderInits at the end sums every create: zero means no row got
  // as far as initialising the encoder.
  fake_mfx::Scope fake;
  struct Row {
    const char* what;
    int colorFormat;
    Settings s;
  };
  // Copies the defaults and changes one field, so each row differs from a valid configuration in
  // one setting.
  auto with = [](auto change) {
    Settings s;
    change(s);
    return s;
  };
  // Codes 0 and 9 lie outside the known colour codes. A height of 1 << 16 is 65536, one past what
  // a 16-bit field can hold.
  const Row rows[] = {
      {"RGB24", kColorRGB24, Settings{}},
      {"YVYU", kColorYVYU, Settings{}},
      {"UYVY", kColorUYVY, Settings{}},
      {"VYUY", kColorVYUY, Settings{}},
      {"code 0", 0, Settings{}},
      {"code 9", 9, Settings{}},
      {"odd width", kColorNV12, with([](Settings& s) { s.width = 321; })},
      {"odd height", kColorI420, with([](Settings& s) { s.height = 239; })},
      {"odd output width", kColorI420,
       with([](Settings& s) { s.outputWidth = 161; })},
      {"negative output height", kColorNV12,
       with([](Settings& s) { s.outputHeight = -120; })},
      {"zero width", kColorNV12, with([](Settings& s) { s.width = 0; })},
      {"huge height", kColorNV12,
       with([](Settings& s) { s.height = 1 << 16; })},
      {"zero frame duration", kColorNV12,
       with([](Settings& s) { s.frameDuration = 0; })},
      {"zero bit rate", kColorNV12, with([](Settings& s) { s.bitrate = 0; })},
  };
  for (const Row& row : rows) {
    H264EncoderHandle h = CreateIntel(row.colorFormat, row.s, nullptr);
    EXPECT_EQ(h, nullptr) << row.what;
    if (h) VQE_DestroyH264Encoder(h);
  }
  EXPECT_EQ(fake_mfx::record().encoderInits, 0);
  ExpectSessionsClosed();
}

// What the SDK is asked for, setting by setting.
TEST(MfxParamsTest, TheSdkGetsTheSettings) {
  // The values expected in the captured encode params. vppInits counts pre-processor inits: 0
  // means pictures go straight to the encoder.
  struct Want {
    mfxU16 targetUsage, gopPicSize, gopRefDist, rateControl, targetKbps,
        multiplier, profile, asyncDepth, width, height, cropW, cropH;
    mfxU32 rateN, rateD;
    bool lowLatencyOption;
    int vppInits;
  };
  struct Row {
    const char* what;
    int colorFormat;
    Settings s;
    Want want;
  };
  auto with = [](auto change) {
    Settings s;
    change(s);
    return s;
  };
  // Row values follow Want's field order. The B-frames row keeps GopRefDist 3 because it is not
  // low latency. The rate row asks for 100000 kbps, which does not fit 16 bits and is sent as
  // 50000 times a multiplier of 2.
  const Row rows[] = {
      // A B-frame distance of 0 asks for none: the muxer has no way to
      // reorder them.
      {"recording",
       kColorNV12,
       with([](Settings& s) {
         // Not low latency: CBR with async depth 4. 720 is already a multiple of 16, so width and
         // height equal the crop.
         s.width = 1280, s.height = 720, s.keyFrameInterval = 60,
         s.bitrate = 4000;
       }),
       {4, 60, 1, MFX_RATECONTROL_CBR, 4000, 0, 100, 4, 1280, 720, 1280, 720,
        30, 1, false, 0}},
      {"streaming at 29.97",
       kColorNV12,
       with([](Settings& s) {
         // Low latency gives VBR, async depth 1, a coding option with MaxDecFrameBuffering 1, and
         // no B-frames despite gopRefDist 3. A height of 1080 is sent as 1088 with crop 1080, and
         // 333667 becomes 30000/1001.
         s.width = 1920, s.height = 1080, s.speed = 7, s.profileIdc = 66,
         s.gopRefDist = 3, s.lowLatency = 1, s.frameDuration = 333667;
       }),
       {7, 30, 1, MFX_RATECONTROL_VBR, 2000, 0, 66, 1, 1920, 1088, 1920, 1080,
        30000, 1001, true, 0}},
      {"B-frames asked for",
       kColorNV12,
       with([](Settings& s) { s.gopRefDist = 3, s.speed = 1; }),
       {1, 30, 3, MFX_RATECONTROL_CBR, 2000, 0, 100, 4, 320, 240, 320, 240, 30,
        1, false, 0}},
      {"rate beyond 16 bits",
       kColorNV12,
       with([](Settings& s) { s.bitrate = 100000; }),
       {4, 30, 1, MFX_RATECONTROL_CBR, 50000, 2, 100, 4, 320, 240, 320, 240, 30,
        1, false, 0}},
      {"unknown speed and profile",
       kColorNV12,
       with([](Settings& s) {
         // Speed 9 falls back to target usage 4, profile 42 is sent as 0, and 400000 gives 25/1.
         s.speed = 9, s.profileIdc = 42, s.frameDuration = 400000;
       }),
       {4, 30, 1, MFX_RATECONTROL_CBR, 2000, 0, 0, 4, 320, 240, 320, 240, 25, 1,
        false, 0}},
      {"I420 scaled down",
       kColorI420,
       with([](Settings& s) {
         // The pre-processor scales 640x480 to 320x180. The encoder height is 192, the next
         // multiple of 16, with crop 180.
         s.width = 640, s.height = 480, s.outputWidth = 320,
         s.outputHeight = 180;
       }),
       {4, 30, 1, MFX_RATECONTROL_CBR, 2000, 0, 100, 4, 320, 192, 320, 180, 30,
        1, false, 1}},
      {"RGB32 at size",
       kColorRGB32,
       Settings{},
       {4, 30, 1, MFX_RATECONTROL_CBR, 2000, 0, 100, 4, 320, 240, 320, 240, 30,
        1, false, 1}},
      {"YUYV at size",
       kColorYUYV,
       Settings{},
       {4, 30, 1, MFX_RATECONTROL_CBR, 2000, 0, 100, 4, 320, 240, 320, 240, 30,
        1, false, 1}},
  };
  // The RGB32 and YUYV rows expect one pre-processor init even at full size, while the NV12 rows
  // at full size expect none.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fake_mfx::Scope fake;
    H264EncoderHandle h = CreateIntel(row.colorFormat, row.s, nullptr);
    ASSERT_NE(h, nullptr);
    const fake_mfx::Record& r = fake_mfx::record();
    // m is the mfx part of the params the fake captured when the encoder was initialised.
    const mfxInfoMFX& m = r.encodeParams.mfx;
    const Want& w = row.want;
    EXPECT_EQ(m.CodecId, mfxU32(MFX_CODEC_AVC));
    EXPECT_EQ(m.TargetUsage, w.targetUsage);
    EXPECT_EQ(m.GopPicSize, w.gopPicSize);
    EXPECT_EQ(m.GopRefDist, w.gopRefDist);
    EXPECT_EQ(m.GopOptFlag, MFX_GOP_STRICT);
    EXPECT_EQ(m.RateControlMethod, w.rateControl);
    EXPECT_EQ(m.TargetKbps, w.targetKbps);
    EXPECT_EQ(m.BRCParamMultiplier, w.multiplier);
    EXPECT_EQ(m.CodecProfile, w.profile);
    EXPECT_EQ(r.encodeParams.AsyncDepth, w.asyncDepth);
    EXPECT_EQ(m.FrameInfo.Width, w.width);
    EXPECT_EQ(m.FrameInfo.Height, w.height);
    EXPECT_EQ(m.FrameInfo.CropW, w.cropW);
    EXPECT_EQ(m.FrameInfo.CropH, w.cropH);
    EXPECT_EQ(m.FrameInfo.FrameRateExtN, w.rateN);
    EXPECT_EQ(m.FrameInfo.FrameRateExtD, w.rateD);
    // The coding option is expected only in the low latency row.
    EXPECT_EQ(r.hadCodingOption, w.lowLatencyOption);
    if (w.lowLatencyOption) {
      EXPECT_EQ(r.codingOption.MaxDecFrameBuffering, 1);
    }
    EXPECT_EQ(r.vppInits, w.vppInits);
    if (w.vppInits) {
      const mfxFrameInfo& in = r.vppParams.vpp.In;
      EXPECT_EQ(in.CropW, row.s.width);
      EXPECT_EQ(in.CropH, row.s.height);
      EXPECT_EQ(r.vppParams.vpp.Out.CropW, w.cropW);
      // Compared as a vector, so the four filters must be listed in exactly this order.
      EXPECT_EQ(r.vppDoNotUse,
                (std::vector<mfxU32>{
                    MFX_EXTBUFF_VPP_DENOISE, MFX_EXTBUFF_VPP_SCENE_ANALYSIS,
                    MFX_EXTBUFF_VPP_DETAIL, MFX_EXTBUFF_VPP_PROCAMP}));
    }
    int fd = 0, ow = 0, oh = 0, spsBytes = 0, ppsBytes = 0;
    unsigned char sps[1024], pps[1024];
    // Returns 1 on success. The sizes are the encoded crop, and the SPS and PPS come without start
    // codes, so their first bytes are NAL headers.
    ASSERT_EQ(Module(h)->GetOutputParams(&fd, &ow, &oh, sps, &spsBytes, pps,
                                         &ppsBytes),
              1);
    EXPECT_EQ(fd, row.s.frameDuration);
    EXPECT_EQ(ow, w.cropW);  // the encoded size, not the captured one
    EXPECT_EQ(oh, w.cropH);
    // NAL types 7 and 8 are SPS and PPS.
    EXPECT_EQ(sps[0] & 0x1f, 7);
    EXPECT_EQ(pps[0] & 0x1f, 8);
    VQE_DestroyH264Encoder(h);
    ExpectSessionsClosed();
    ExpectNoFaults();
  }
}

// Durations in 100 ns units become numerator and denominator. The exact 10^7/350000 is reduced to
// 200/7, while 123457 (81.00003 per second) and 333333 (30.00003) come out as whole rates.
// 10000000 is one frame per second.
TEST(MfxFrameRateTest, DurationsBecomeTheSdkFraction) {
  struct Row {
    int duration;
    mfxU32 n, d;
  };
  const Row rows[] = {{333333, 30, 1},       {333667, 30000, 1001},
                      {400000, 25, 1},       {166667, 60, 1},
                      {166833, 60000, 1001}, {417083, 24000, 1001},
                      {1000000, 10, 1},      {350000, 200, 7},
                      {123457, 81, 1},       {10000000, 1, 1}};
  for (const Row& row : rows) {
    mfxU32 n = 0, d = 0;
    mfx::FrameRateFromDuration(row.duration, &n, &d);
    EXPECT_EQ(n, row.n) << row.duration;
    EXPECT_EQ(d, row.d) << row.duration;
  }
}

// stridePad is extra pixels per line. encoderDelay is how many pictures the fake encoder holds
// back. tolerance is unused when the output is scaled.
struct StreamCase {
  const char* name;
  int colorFormat;
  int width, height, stridePad;
  int outputWidth, outputHeight;
  int lowLatency;
  int encoderDelay;
  double tolerance;  // mean difference to the pattern the decode may show
  // Lets gtest print a case by its name.
  friend void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }
};

class MfxStreamTest : public testing::TestWithParam<StreamCase> {};

// Every picture put comes out once, in order, with its key flag and
// decoding time, and a decoder sees the size and the picture that went in.
TEST_P(MfxStreamTest, EncodesWhatFfmpegDecodes) {
  // Pictures go every 10 from 0, and one more key is forced at picture 13.
  const StreamCase& c = GetParam();
  fake_mfx::Scope fake;
  fake_mfx::controls().encoderDelay = c.encoderDelay;
  const int kPictures = 30, kForced = 13;
  Settings s;
  s.width = c.width;
  s.height = c.height;
  s.outputWidth = c.outputWidth;
  s.outputHeight = c.outputHeight;
  s.lowLatency = c.lowLatency;
  s.keyFrameInterval = 10;
  s.bitrate = 3000;
  // An output size of 0 means the input size.
  const int outW = c.outputWidth ? c.outputWidth : c.width;
  const int outH = c.outputHeight ? c.outputHeight : c.height;
  Recorder rec;
  H264EncoderHandle h = CreateIntel(c.colorFormat, s, &rec);
  ASSERT_NE(h, nullptr);
  int fd = 0, ow = 0, oh = 0, spsBytes = 0, ppsBytes = 0;
  unsigned char sps[1024], pps[1024];
  ASSERT_EQ(
      Module(h)->GetOutputParams(&fd, &ow, &oh, sps, &spsBytes, pps, &ppsBytes),
      1);
  EXPECT_EQ(ow, outW);
  EXPECT_EQ(oh, outH);

  const int stride = c.width + c.stridePad;
  for (int i = 0; i < kPictures; ++i) {
    // Forcing just before put 13 makes picture 13 a key frame.
    if (i == kForced) Module(h)->ForceKeyFrame();
    const auto f = Frame(c.colorFormat, c.width, c.height, stride, i);
    ASSERT_EQ(VQE_H264EncoderPutFrame(h, f.data(), stride), 1) << i;
  }
  // Destroy comes before the checks, so units still held at the last put must already have been
  // delivered.
  VQE_DestroyH264Encoder(h);
  ExpectNoFaults();
  ExpectSessionsClosed();

  const std::vector<int> key =
      video_test::ExpectedKeyFrames(kPictures, 10, {kForced});
  ASSERT_EQ(rec.units.size(), size_t(kPictures));
  for (int i = 0; i < kPictures; ++i) {
    const EncodedFrameInfo& info = rec.units[i].info;
    EXPECT_EQ(info.isKeyFrame, key[i]) << i;
    // Decoding time is (i-1) frames in 90 kHz units, divided per unit: i=0 gives -2999997/1000,
    // truncated to -2999, and i=3 gives 5999, not 2*2999.
    EXPECT_EQ(info.dts, int64_t(i - 1) * 9 * 333333 / 1000) << i;
  }
  // The SPS and PPS reported by GetOutputParams must equal those inside the first unit.
  EXPECT_EQ(NalBody(rec.units[0].data, 7),
            std::vector<unsigned char>(sps, sps + spsBytes));
  EXPECT_EQ(NalBody(rec.units[0].data, 8),
            std::vector<unsigned char>(pps, pps + ppsBytes));

  TempDir dir;
  const std::string file = dir.File("out.h264");
  ASSERT_TRUE(WriteFile(file, rec.Stream()));
  const video_test::ProbeResult probe = video_test::Probe(file, "h264");
  EXPECT_EQ(probe.width, outW);
  EXPECT_EQ(probe.height, outH);
  EXPECT_EQ(probe.keyFrames, key);
  std::string decoded;
  EXPECT_EQ(video_test::Decode(file, "h264", &decoded), "");
  // An I420 picture takes 1.5 bytes per pixel: 320x240 gives 115200 bytes.
  const size_t pictureBytes = size_t(outW) * outH * 3 / 2;
  ASSERT_EQ(decoded.size(), pictureBytes * kPictures);
  // Scaled output cannot be compared with the unscaled pattern, so this row's tolerance of 0 is
  // never used.
  if (outW != c.width) return;  // scaled: size and a clean decode are the check
  // Checks the first picture, the forced key and the last picture against the pattern.
  for (int i : {0, kForced, kPictures - 1}) {
    const auto want = video_test::PatternI420(c.width, c.height, i);
    const auto* got = reinterpret_cast<const unsigned char*>(decoded.data()) +
                      i * pictureBytes;
    EXPECT_LT(video_test::MeanAbsDiff(got, want.data(), pictureBytes),
              c.tolerance)
        << "picture " << i;
  }
}

// Fields follow StreamCase's order. For example, NV12_padded_held_back is 176x144 with a stride of
// 192, a delay of 3 and a tolerance of 4.
INSTANTIATE_TEST_SUITE_P(
    Inputs, MfxStreamTest,
    testing::Values(
        StreamCase{"NV12_320x240", kColorNV12, 320, 240, 0, 0, 0, 0, 0, 4},
        StreamCase{"NV12_padded_held_back", kColorNV12, 176, 144, 16, 0, 0, 0,
                   3, 4},
        StreamCase{"I420_352x288_padded", kColorI420, 352, 288, 32, 0, 0, 0, 0,
                   4},
        StreamCase{"I420_low_latency", kColorI420, 176, 144, 0, 0, 0, 1, 0, 4},
        StreamCase{"YUYV_320x240_padded", kColorYUYV, 320, 240, 8, 0, 0, 0, 0,
                   5},
        StreamCase{"RGB32_320x240", kColorRGB32, 320, 240, 0, 0, 0, 0, 2, 6},
        StreamCase{"NV12_scaled_to_320x180", kColorNV12, 640, 360, 0, 320, 180,
                   0, 0, 0}),
    [](const testing::TestParamInfo<StreamCase>& info) {
      // The case name becomes the suffix of the test name.
      return std::string(info.param.name);
    });

// Units come out when the task pool needs a task again: after eight tasks
// (plus the pictures the encoder itself keeps), or at the next put in low
// latency, then one per put.
TEST(MfxPipelineTest, UnitsComeOutAfterThePipelineDepth) {
  // firstPut is the put after which the first unit is expected: 9 with eight tasks, 11 with two
  // more pictures held, 2 in low latency.
  struct Row {
    int lowLatency, encoderDelay, firstPut;
  };
  const Row rows[] = {{0, 0, 9}, {0, 2, 11}, {1, 0, 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "low latency " << row.lowLatency
                                    << ", delay " << row.encoderDelay);
    fake_mfx::Scope fake;
    fake_mfx::controls().encoderDelay = row.encoderDelay;
    Settings s;
    s.width = 96, s.height = 64, s.lowLatency = row.lowLatency;
    Recorder rec;
    H264EncoderHandle h = CreateIntel(kColorNV12, s, &rec);
    ASSERT_NE(h, nullptr);
    // From firstPut on, each put adds one unit. In the 9 row, put 9 gives 1 unit and put 12 gives
    // 4.
    for (int put = 1; put <= row.firstPut + 3; ++put) {
      const auto f = Frame(kColorNV12, 96, 64, 96, put);
      ASSERT_EQ(VQE_H264EncoderPutFrame(h, f.data(), 96), 1);
      const int expected = put < row.firstPut ? 0 : put - row.firstPut + 1;
      EXPECT_EQ(rec.units.size(), size_t(expected)) << "after put " << put;
    }
    VQE_DestroyH264Encoder(h);
    // Destroy delivers the rest, so units equal puts (firstPut + 3).
    EXPECT_EQ(rec.units.size(), size_t(row.firstPut + 3));
    ExpectNoFaults();
  }
}

// Decoding times count delivered bitstreams from one frame before zero,
// in 90 kHz units, each product divided anew (truncating).
TEST(MfxPipelineTest, DecodingTimesStartOneFrameBeforeZero) {
  // One frame of 333667 is 3003.003 ticks at 90 kHz, truncated to 3003. With 333333, unit 3 is
  // 2*333333*9/1000 = 5999, not 2*2999.
  struct Row {
    int frameDuration;
    int64_t dts[5];
  };
  const Row rows[] = {{333667, {-3003, 0, 3003, 6006, 9009}},
                      {333333, {-2999, 0, 2999, 5999, 8999}},
                      {400000, {-3600, 0, 3600, 7200, 10800}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.frameDuration);
    fake_mfx::Scope fake;
    Settings s;
    // Low latency keeps the first unit from waiting on the task pool, so all five units depend
    // only on the durations.
    s.width = 64, s.height = 64, s.frameDuration = row.frameDuration,
    s.lowLatency = 1;
    Recorder rec;
    H264EncoderHandle h = CreateIntel(kColorNV12, s, &rec);
    ASSERT_NE(h, nullptr);
    for (int i = 0; i < 5; ++i) {
      const auto f = Frame(kColorNV12, 64, 64, 64, i);
      ASSERT_EQ(VQE_H264EncoderPutFrame(h, f.data(), 64), 1);
    }
    VQE_DestroyH264Encoder(h);
    ASSERT_EQ(rec.units.size(), 5u);
    for (int k = 0; k < 5; ++k) {
      EXPECT_EQ(rec.units[k].info.dts, row.dts[k]) << k;
      // Pictures keep their order here: presentation equals decoding.
      EXPECT_EQ(rec.units[k].info.pts, row.dts[k]) << k;
    }
  }
}

// A key frame asked for before a put that fails is not lost: the next
// picture the encoder takes is the IDR picture, with or without the
// pre-processor in front.
TEST(MfxPipelineTest, ForcedKeyFrameSurvivesAFailedPut) {
  for (int colorFormat : {kColorNV12, kColorI420}) {
    SCOPED_TRACE(colorFormat);
    fake_mfx::Scope fake;
    Settings s;
    // A key frame interval of 100 leaves picture 0 as the only periodic key among these puts, so
    // any other key is the forced one.
    s.width = 96, s.height = 64, s.lowLatency = 1, s.keyFrameInterval = 100;
    Recorder rec;
    H264EncoderHandle h = CreateIntel(colorFormat, s, &rec);
    ASSERT_NE(h, nullptr);
    auto put = [&](int i) {
      const auto f = Frame(colorFormat, 96, 64, 96, i);
      return VQE_H264EncoderPutFrame(h, f.data(), 96);
    };
    for (int i = 0; i < 3; ++i) ASSERT_EQ(put(i), 1);
    Module(h)->ForceKeyFrame();
    // Makes the next encode call fail, so put 3 returns 0.
    fake_mfx::controls().failEncodeCalls = 1;
    EXPECT_EQ(put(3), 0);
    EXPECT_EQ(put(4), 1);
    EXPECT_EQ(put(5), 1);
    VQE_DestroyH264Encoder(h);
    ExpectNoFaults();
    const std::vector<mfxU16>& types = fake_mfx::record().acceptedFrameTypes;
    // The accepted pictures are 0, 1, 2, 4 and 5, so index 3 is picture 4, the one that must carry
    // IDR.
    ASSERT_EQ(types.size(), 5u);  // picture 3 never reached the encoder
    for (size_t i = 0; i < types.size(); ++i) {
      EXPECT_EQ((types[i] & MFX_FRAMETYPE_IDR) != 0, i == 3) << i;
    }
    ASSERT_EQ(rec.units.size(), 5u);
    // The fourth delivered unit is picture 4.
    const std::vector<int> wantKey = {1, 0, 0, 1, 0};
    for (size_t i = 0; i < 5; ++i)
      EXPECT_EQ(rec.units[i].info.isKeyFrame, wantKey[i]) << i;
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("k.h264"), rec.Stream()));
    EXPECT_EQ(video_test::Probe(dir.File("k.h264"), "h264").keyFrames, wantKey);
  }
}

// An encoder that asks for a larger bitstream gets one and the put goes
// through; one that keeps asking however much it got fails the put after
// a bounded number of growths, and the encoder stays usable.
TEST(MfxPipelineTest, BitstreamGrowsWhenTheEncoderAsks) {
  fake_mfx::Scope fake;
  Settings s;
  s.width = 64, s.height = 64, s.lowLatency = 1;
  Recorder rec;
  H264EncoderHandle h = CreateIntel(kColorNV12, s, &rec);
  ASSERT_NE(h, nullptr);
  const auto f = Frame(kColorNV12, 64, 64, 64, 0);
  // The fake needs 200 KB of bitstream, and the bitstream must grow to at least 200000 bytes.
  fake_mfx::controls().bufferSizeKB = 200;
  EXPECT_EQ(VQE_H264EncoderPutFrame(h, f.data(), 64), 1);
  EXPECT_GE(fake_mfx::record().notEnoughBufferAnswers, 1);
  ASSERT_FALSE(fake_mfx::record().bitstreamSizes.empty());
  EXPECT_GE(fake_mfx::record().bitstreamSizes.back(), 200000u);

  // Growing never satisfies it, and it reports no size to grow to.
  fake_mfx::controls().bufferSizeKB = 60000;
  // No size is reported and 60000 KB is never reached. The failing put must ask more than once but
  // fewer than 64 times, so growth is bounded.
  fake_mfx::controls().reportedBufferSizeKB = 0;
  const int before = fake_mfx::record().notEnoughBufferAnswers;
  EXPECT_EQ(VQE_H264EncoderPutFrame(h, f.data(), 64), 0);
  const int asked = fake_mfx::record().notEnoughBufferAnswers - before;
  EXPECT_GT(asked, 1);
  EXPECT_LT(asked, 64);

  // With both controls cleared the third put succeeds, and the two units are from the first and
  // third puts.
  fake_mfx::controls().bufferSizeKB = 0;
  fake_mfx::controls().reportedBufferSizeKB = -1;
  EXPECT_EQ(VQE_H264EncoderPutFrame(h, f.data(), 64), 1);
  VQE_DestroyH264Encoder(h);
  ExpectNoFaults();
  ASSERT_EQ(rec.units.size(), 2u);
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("g.h264"), rec.Stream()));
  EXPECT_EQ(video_test::Decode(dir.File("g.h264"), "h264", nullptr), "");
}

// A busy device is asked again after a short pause; one that stays busy
// fails the put within a bound, and the encoder stays usable.
TEST(MfxPipelineTest, BusyDeviceIsRetriedWithinABound) {
  fake_mfx::Scope fake;
  Settings s;
  s.width = 64, s.height = 64, s.lowLatency = 1;
  Recorder rec;
  H264EncoderHandle h = CreateIntel(kColorNV12, s, &rec);
  ASSERT_NE(h, nullptr);
  const auto f = Frame(kColorNV12, 64, 64, 64, 0);
  // Five busy answers come before success; the put still returns 1, and busyAnswers counts all
  // five.
  fake_mfx::controls().busyCalls = 5;
  EXPECT_EQ(VQE_H264EncoderPutFrame(h, f.data(), 64), 1);
  EXPECT_EQ(fake_mfx::record().busyAnswers, 5);

  // busyCalls is expected to drop by less than 100000 from kForever, and the put must give up
  // within 20 seconds.
  const int kForever = 1 << 30;
  fake_mfx::controls().busyCalls = kForever;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(VQE_H264EncoderPutFrame(h, f.data(), 64), 0);
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(waited).count(),
            20);
  EXPECT_GT(fake_mfx::controls().busyCalls, kForever - 100000);

  fake_mfx::controls().busyCalls = 0;
  // The device is free again, so this put must succeed without a new encoder.
  EXPECT_EQ(VQE_H264EncoderPutFrame(h, f.data(), 64), 1);
  VQE_DestroyH264Encoder(h);
  EXPECT_EQ(rec.units.size(), 2u);
  ExpectNoFaults();
}

// Pictures still in the pipeline (tasks in flight, pictures the encoder
// and pre-processor keep) reach callback and sink at Flush, which a muxer
// calls before it closes; without a Flush, Destroy hands them to the
// callback. Nothing is ever empty, and a drained encoder takes no more.
TEST(MfxDeliveryTest, FlushAndDestroyDeliverHeldPictures) {
  // With eight tasks and three held pictures, 20 puts give 20 - 8 - 3 = 9 units before Flush or
  // Destroy.
  const int kPictures = 20;
  for (int colorFormat : {kColorNV12, kColorI420}) {
    for (bool flush : {true, false}) {
      SCOPED_TRACE(testing::Message()
                   << "colour " << colorFormat
                   << (flush ? ", flush" : ", destroy only"));
      fake_mfx::Scope fake;
      fake_mfx::controls().encoderDelay = 3;
      Settings s;
      s.width = 96, s.height = 64;
      Recorder rec;
      CountingSink sink;
      H264EncoderHandle h = CreateIntel(colorFormat, s, &rec);
      ASSERT_NE(h, nullptr);
      Module(h)->SetSink(&sink);
      for (int i = 0; i < kPictures; ++i) {
        const auto f = Frame(colorFormat, 96, 64, 96, i);
        ASSERT_EQ(VQE_H264EncoderPutFrame(h, f.data(), 96), 1);
      }
      const int duringPuts = static_cast<int>(rec.units.size());
      EXPECT_EQ(duringPuts, kPictures - 8 - 3);
      EXPECT_EQ(sink.calls, duringPuts);
      // Flush brings all 20 to both outputs and returns 1. After it a put returns 0. The sink is
      // cleared before Destroy, so Destroy delivers nothing more to it.
      if (flush) {
        EXPECT_EQ(Module(h)->Flush(), 1);
        EXPECT_EQ(rec.units.size(), size_t(kPictures));
        EXPECT_EQ(sink.calls, kPictures);
        const auto f = Frame(colorFormat, 96, 64, 96, 0);
        EXPECT_EQ(VQE_H264EncoderPutFrame(h, f.data(), 96), 0);
        Module(h)->SetSink(nullptr);
      }
      VQE_DestroyH264Encoder(h);
      ExpectNoFaults();
      ExpectSessionsClosed();
      EXPECT_EQ(rec.units.size(), size_t(kPictures));
      // Without Flush, Destroy feeds only the callback, so the sink stays at the nine units from
      // the puts.
      EXPECT_EQ(sink.calls, flush ? kPictures : duringPuts);
      EXPECT_EQ(sink.empty, 0);
      for (size_t i = 0; i < rec.units.size(); ++i)
        EXPECT_FALSE(rec.units[i].data.empty()) << i;
      TempDir dir;
      ASSERT_TRUE(WriteFile(dir.File("d.h264"), rec.Stream()));
      // Decoded pictures 0 and 19 must match the pattern.
      video_test::ExpectDecodesToPattern(dir.File("d.h264"), "h264", 96, 64,
                                         kPictures, {0, kPictures - 1});
    }
  }
}

// A callback that counts and can throw a std::string, found through its user pointer.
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

// The sink is served before the callback. Either one throwing makes one
// put throw the text; both are then forgotten and the encoder goes on.
TEST(MfxDeliveryTest, ThrowingOutputIsForgottenAfterOneException) {
  for (bool sinkThrows : {false, true}) {
    SCOPED_TRACE(sinkThrows ? "sink throws" : "callback throws");
    fake_mfx::Scope fake;
    Settings s;
    s.width = 96, s.height = 64, s.lowLatency = 1;
    const H264EncoderParams p = s.Params();
    ThrowCounter cb;
    cb.throws = !sinkThrows;
    CountingSink sink;
    sink.throws = sinkThrows;
    // Low latency makes units come out from the second put, one per put.
    H264EncoderHandle h = VQE_CreateH264Encoder(
        kH264EncoderIntel, kColorNV12, &p, &ThrowCounter::Callback, &cb);
    ASSERT_NE(h, nullptr);
    Module(h)->SetSink(&sink);
    int exceptions = 0;
    for (int i = 0; i < 10; ++i) {
      const auto f = Frame(kColorNV12, 96, 64, 96, i);
      try {
        // Whatever is thrown, an int from the sink or a std::string from the callback, the put is
        // expected to throw the C string caught here.
        EXPECT_EQ(VQE_H264EncoderPutFrame(h, f.data(), 96), 1);
      } catch (const char* text) {
        EXPECT_STREQ(text, "MFX output exception");
        ++exceptions;
      }
    }
    // Flush still returns 1 after the outputs are dropped, and neither output is called again.
    EXPECT_EQ(Module(h)->Flush(), 1);
    VQE_DestroyH264Encoder(h);
    ExpectNoFaults();
    EXPECT_EQ(exceptions, 1);
    EXPECT_EQ(sink.calls, 1);
    // The sink is called once either way. The callback is never reached when the sink throws
    // first.
    EXPECT_EQ(cb.calls, sinkThrows ? 0 : 1);
  }
}

// The engine's road: encoder, muxer bound to it, pictures, muxer destroyed
// (it drains the encoder), encoder destroyed. The file holds every picture
// and plays.
TEST(MfxMuxerTest, RecordingKeepsEveryPictureAndPlays) {
  fake_mfx::Scope fake;
  fake_mfx::controls().encoderDelay = 2;
  Settings s;
  s.keyFrameInterval = 30;
  H264EncoderHandle video = CreateIntel(kColorI420, s, nullptr);
  ASSERT_NE(video, nullptr);
  TempDir dir;
  const std::string file = dir.File("rec.mp4");
  // Widens byte by byte, which keeps a path only if it is plain ASCII.
  const std::wstring wide(file.begin(), file.end());
  int errors = 0;
  // Binds the muxer to the encoder handle with no second stream, and counts every error the
  // callback reports.
  Mp4MuxerHandle mux = VQE_CreateMp4Muxer(
      wide.c_str(), video, nullptr, 0,
      [](int, void* user) { ++*static_cast<int*>(user); }, &errors);
  ASSERT_NE(mux, nullptr);
  const int kPictures = 60;
  for (int i = 0; i < kPictures; ++i) {
    const auto f = Frame(kColorI420, 320, 240, 320, i);
    ASSERT_EQ(VQE_H264EncoderPutFrame(video, f.data(), 320), 1);
  }
  // Destroying the muxer drains the encoder, so the encoder is destroyed only afterwards.
  EXPECT_EQ(VQE_DestroyMp4Muxer(mux), 1);
  VQE_DestroyH264Encoder(video);
  EXPECT_EQ(errors, 0);
  ExpectNoFaults();

  std::string decodeErrors;
  EXPECT_TRUE(mp4test::DecodesCleanly(file, &decodeErrors)) << decodeErrors;
  const auto packets = mp4test::ProbePackets(file, "v:0");
  ASSERT_EQ(packets.size(), size_t(kPictures));
  // With an interval of 30 and nothing forced, pictures 0 and 30 are the only key packets.
  for (int i = 0; i < kPictures; ++i)
    EXPECT_EQ(packets[i].key, i % 30 == 0) << i;
  auto stream = mp4test::ProbeStream(file, "v:0");
  EXPECT_EQ(stream["codec_name"], "h264");
  EXPECT_EQ(stream["width"], "320");
  EXPECT_EQ(stream["height"], "240");
}

}  // namespace
