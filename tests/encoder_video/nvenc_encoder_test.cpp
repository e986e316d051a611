// The NVIDIA back end through its exports, against the fake driver
// libraries (tests/fake_nvenc, x264 inside) that CTest puts on
// LD_LIBRARY_PATH; ffprobe and ffmpeg judge what it delivers and what the
// muxer writes. The suite NvencAbsentTest runs in the CTest entries
// without a usable driver.
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "fake_nvenc.h"
#include "h264_module_base.h"
#include "libvqencoder.h"
#include "mp4/mp4_test_media.h"
#include "nvenc/cuda_wrapper.h"
#include "nvenc/nv_encoder_module.h"
#include "nvenc/nvenc.h"
#include "video_session.h"

namespace {

// "At once" for a back end without its hardware: far below any time-out it
// could be waiting on, with room for a busy machine and the sanitizers.
constexpr long kAtOnceMs = 1000;

using testing_support::TempDir;
using testing_support::WriteFile;
using video_test::Recorder;
using Clock = std::chrono::steady_clock;

struct Settings {
  int width = 96, height = 64;
  int frameDuration = 400000;  // 3600 ticks of 90 kHz, exactly
  int bitrate = 1000;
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

IH264EncoderBaseModule* Module(H264EncoderHandle h) {
  return reinterpret_cast<IH264EncoderBaseModule*>(h);
}

H264EncoderHandle CreateNvidia(int colorFormat, const Settings& s,
                               Recorder* rec) {
  const H264EncoderParams p = s.Params();
  return VQE_CreateH264Encoder(kH264EncoderNvidia, colorFormat, &p,
                               rec ? &Recorder::Callback : nullptr, rec);
}

long Millis(Clock::duration d) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

unsigned char Clamp(double v) {
  return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5);
}

// The moving pattern of video_session in any colour code the back end
// takes, lines stride pixels apart (RGB stored bottom-up, as captured).
std::vector<unsigned char> Frame(int colorFormat, int w, int h, int stride,
                                 int index) {
  if (colorFormat == kColorI420 || colorFormat == kColorNV12) {
    return video_test::PatternFrame(colorFormat, w, h, stride, index);
  }
  const auto yuv = video_test::PatternI420(w, h, index);
  const unsigned char* Y = yuv.data();
  const unsigned char* U = Y + w * h;
  const unsigned char* V = U + (w / 2) * (h / 2);
  const int bpp = colorFormat == kColorRGB32   ? 4
                  : colorFormat == kColorRGB24 ? 3
                                               : 2;
  const size_t pitch = size_t(stride) * bpp;
  std::vector<unsigned char> f(pitch * h, 0xEE);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int l = Y[y * w + x];
      const int u = U[(y / 2) * (w / 2) + x / 2];
      const int v = V[(y / 2) * (w / 2) + x / 2];
      if (colorFormat == kColorYUYV || colorFormat == kColorUYVY) {
        unsigned char* p = f.data() + y * pitch + x * 2;
        const int chroma = (x & 1) ? v : u;
        p[colorFormat == kColorYUYV ? 0 : 1] = static_cast<unsigned char>(l);
        p[colorFormat == kColorYUYV ? 1 : 0] =
            static_cast<unsigned char>(chroma);
      } else {  // BT.601 limited range, B G R (X), last line first
        unsigned char* p = f.data() + (h - 1 - y) * pitch + x * bpp;
        const double c = 1.164 * (l - 16);
        p[0] = Clamp(c + 2.018 * (u - 128));
        p[1] = Clamp(c - 0.813 * (v - 128) - 0.391 * (u - 128));
        p[2] = Clamp(c + 1.596 * (v - 128));
        if (bpp == 4) p[3] = 0xFF;
      }
    }
  }
  return f;
}

// The types of the NAL units of an Annex-B unit.
std::vector<int> NalTypes(const std::vector<unsigned char>& unit) {
  std::vector<int> types;
  const unsigned char* end = unit.data() + unit.size();
  int len = 0;
  const unsigned char* at = FindStartCode(unit.data(), end, &len);
  while (at != end) {
    if (at + len < end) types.push_back(at[len] & 0x1f);
    at = FindStartCode(at + len, end, &len);
  }
  return types;
}

bool HasIdrSlice(const std::vector<unsigned char>& unit) {
  for (int t : NalTypes(unit)) {
    if (t == 5) return true;
  }
  return false;
}

// The fake driver, loaded by the sonames the back end loads, so both see
// one copy. Holding it keeps the fake's state while the back end loads and
// unloads the libraries.
class FakeDriver {
 public:
  FakeDriver()
      : encode_(dlopen("libnvidia-encode.so.1", RTLD_NOW)),
        cuda_(dlopen("libcuda.so.1", RTLD_NOW)) {}
  ~FakeDriver() {
    if (encode_) dlclose(encode_);
    if (cuda_) dlclose(cuda_);
  }
  bool loaded() const { return encode_ && cuda_; }
  fake_nvenc::Controls& controls() {
    return *Call<fake_nvenc::Controls*>(encode_, "FakeNvencControls");
  }
  const fake_nvenc::Record& record() {
    return *Call<fake_nvenc::Record*>(encode_, "FakeNvencRecord");
  }
  void Reset() { Call<void>(encode_, "FakeNvencReset"); }
  int contextsOpen() { return Call<int>(cuda_, "FakeCudaContextsOpen"); }

 private:
  template <typename R>
  static R Call(void* lib, const char* name) {
    auto fn = reinterpret_cast<R (*)()>(dlsym(lib, name));
    if (!fn)
      std::abort();  // a fake without its controls cannot be tested against
    return fn();
  }
  void* encode_;
  void* cuda_;
};

// Every test starts from a fresh fake and ends with nothing left open or
// locked and no rule of the API broken.
class NvencTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(driver_.loaded())
        << "the fake driver libraries are not on LD_LIBRARY_PATH";
    driver_.Reset();
  }
  void TearDown() override {
    if (!driver_.loaded()) return;
    const fake_nvenc::Record& r = driver_.record();
    EXPECT_EQ(r.faults, 0) << "API rule broken: " << r.lastFault;
    EXPECT_EQ(r.sessionsOpen, 0);
    EXPECT_EQ(r.inputBuffers, 0);
    EXPECT_EQ(r.bitstreamBuffers, 0);
    EXPECT_EQ(r.bitstreamsLocked, 0);
    EXPECT_EQ(driver_.contextsOpen(), 0);
  }

  FakeDriver driver_;
};

bool SameGuid(const GUID& a, const GUID& b) {
  return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

// The support mask and the create follow what the driver offers; what is
// absent is found out at once.
TEST_F(NvencTest, MaskAndCreateFollowTheDriver) {
  struct Row {
    const char* what;
    uint32_t maxVersion;
    bool openFails;
    bool available;
  };
  const Row rows[] = {
      {"driver with API 11.1", 0xB1, false, true},
      {"newer driver", 0xC0, false, true},
      {"driver too old (11.0)", 0xB0, false, false},
      {"driver too old (9.1)", 0x91, false, false},
      {"no encode session", 0xB1, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    driver_.Reset();
    driver_.controls().maxVersion = row.maxVersion;
    driver_.controls().openFails = row.openFails;
    const auto t0 = Clock::now();
    const int mask = VQE_GetSupportedH264Encoders();
    const auto t1 = Clock::now();
    EXPECT_EQ(mask & kH264EncoderSoftware, kH264EncoderSoftware);
    EXPECT_EQ((mask & kH264EncoderNvidia) != 0, row.available);
    EXPECT_EQ(driver_.record().sessionsOpen, 0);
    EXPECT_EQ(driver_.contextsOpen(), 0);
    Settings s;
    H264EncoderHandle h = CreateNvidia(kColorNV12, s, nullptr);
    const auto t2 = Clock::now();
    EXPECT_EQ(h != nullptr, row.available);
    if (h) VQE_DestroyH264Encoder(h);
    if (!row.available) {
      EXPECT_LT(Millis(t1 - t0), kAtOnceMs);
      EXPECT_LT(Millis(t2 - t1), kAtOnceMs);
    }
    EXPECT_EQ(driver_.record().sessionsOpen, 0);
    EXPECT_EQ(driver_.contextsOpen(), 0);
  }
}

// Run by the CTest entries without a usable driver (none at all, a CUDA
// library without a function the back end needs, no encode library).
TEST(NvencAbsentTest, OnlySoftwareAndNullAtOnce) {
  if (!std::getenv("KESTRIUM_NVENC_EXPECT_ABSENT"))
    GTEST_SKIP() << "a driver is on the path";
  const auto t0 = Clock::now();
  const int mask = VQE_GetSupportedH264Encoders();
  const auto t1 = Clock::now();
  EXPECT_EQ(mask & (kH264EncoderSoftware | kH264EncoderNvidia),
            kH264EncoderSoftware);
  EXPECT_LT(Millis(t1 - t0), kAtOnceMs);
  Settings s;
  H264EncoderHandle h = CreateNvidia(kColorI420, s, nullptr);
  const auto t2 = Clock::now();
  EXPECT_EQ(h, nullptr);
  if (h) VQE_DestroyH264Encoder(h);
  EXPECT_LT(Millis(t2 - t1), kAtOnceMs);
}

// What the create refuses: colour codes without a way to NV12, odd or
// impossible sizes, unusable rates. Nothing stays open.
TEST_F(NvencTest, CreateRefusesCodesSizesAndRates) {
  struct Row {
    const char* what;
    int colorFormat;
    Settings s;
  };
  auto with = [](auto change) {
    Settings s;
    change(s);
    return s;
  };
  const Row rows[] = {
      {"YVYU", kColorYVYU, Settings{}},
      {"VYUY", kColorVYUY, Settings{}},
      {"code 0", 0, Settings{}},
      {"code 9", 9, Settings{}},
      {"odd width", kColorNV12, with([](Settings& s) { s.width = 95; })},
      {"odd height", kColorRGB24, with([](Settings& s) { s.height = 63; })},
      {"zero width", kColorI420, with([](Settings& s) { s.width = 0; })},
      {"too wide", kColorNV12, with([](Settings& s) { s.width = 8192; })},
      {"no frame duration", kColorNV12,
       with([](Settings& s) { s.frameDuration = 0; })},
      {"negative bit rate", kColorNV12,
       with([](Settings& s) { s.bitrate = -1; })},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    H264EncoderHandle h = CreateNvidia(row.colorFormat, row.s, nullptr);
    EXPECT_EQ(h, nullptr);
    if (h) VQE_DestroyH264Encoder(h);
    EXPECT_EQ(driver_.record().sessionsOpen, 0);
  }
}

// Each speed maps to a P-preset, the low-latency flag to the tuning; the
// rest of what the session is given follows the parameters.
TEST_F(NvencTest, PresetAndSettingsFollowTheParameters) {
  struct Row {
    int speed, lowLatency;
    GUID preset;
    NV_ENC_TUNING_INFO tuning;
  };
  const Row rows[] = {
      {1, 0, NV_ENC_PRESET_P4_GUID, NV_ENC_TUNING_INFO_HIGH_QUALITY},
      {4, 0, NV_ENC_PRESET_P3_GUID, NV_ENC_TUNING_INFO_HIGH_QUALITY},
      {7, 0, NV_ENC_PRESET_P2_GUID, NV_ENC_TUNING_INFO_HIGH_QUALITY},
      {0, 0, NV_ENC_PRESET_P1_GUID, NV_ENC_TUNING_INFO_HIGH_QUALITY},
      {1, 1, NV_ENC_PRESET_P4_GUID, NV_ENC_TUNING_INFO_LOW_LATENCY},
      {7, 1, NV_ENC_PRESET_P2_GUID, NV_ENC_TUNING_INFO_LOW_LATENCY},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "speed " << row.speed << ", low latency "
                                    << row.lowLatency);
    driver_.Reset();
    Settings s;
    s.speed = row.speed;
    s.lowLatency = row.lowLatency;
    s.frameDuration = 333667;
    s.bitrate = 2500;
    s.keyFrameInterval = 45;
    H264EncoderHandle h = CreateNvidia(kColorNV12, s, nullptr);
    ASSERT_NE(h, nullptr);
    const fake_nvenc::Record& r = driver_.record();
    EXPECT_TRUE(SameGuid(r.preset, row.preset));
    EXPECT_EQ(r.tuning, row.tuning);
    EXPECT_EQ(r.rcMode, NV_ENC_PARAMS_RC_CBR);
    EXPECT_EQ(r.averageBitRate, 2500000u);
    EXPECT_EQ(r.gopLength, 45u);
    EXPECT_EQ(r.idrPeriod, 45u);
    EXPECT_EQ(r.frameIntervalP, 1u);  // gopRefDist 0: no B-frames
    EXPECT_EQ(r.enableEncodeAsync, 0u);
    EXPECT_EQ(r.repeatSPSPPS, 1u);
    // 10,000,000 / 333667 in lowest terms.
    EXPECT_EQ(r.frameRateNum, 10000000u);
    EXPECT_EQ(r.frameRateDen, 333667u);
    VQE_DestroyH264Encoder(h);
  }
}

// The pool holds B-frames + 4 buffers; a unit comes out in the put that
// needs its buffer again, and the rest at Flush. Times are 90 kHz, decoding
// never after presentation, and the stream decodes to the pictures.
TEST_F(NvencTest, UnitsComeOutPoolSizePutsLate) {
  struct Row {
    int gopRefDist;
    int pool;
  };
  const Row rows[] = {{0, 4}, {1, 4}, {3, 6}};
  const int kPictures = 16;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "gopRefDist " << row.gopRefDist);
    driver_.Reset();
    Settings s;
    s.gopRefDist = row.gopRefDist;
    Recorder rec;
    H264EncoderHandle h = CreateNvidia(kColorNV12, s, &rec);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(driver_.record().poolSize, row.pool);
    EXPECT_EQ(driver_.record().frameIntervalP,
              uint32_t(row.gopRefDist < 1 ? 1 : row.gopRefDist));
    for (int put = 1; put <= kPictures; ++put) {
      const auto f = Frame(kColorNV12, s.width, s.height, s.width, put - 1);
      ASSERT_EQ(VQE_H264EncoderPutFrame(h, f.data(), s.width), 1);
      const int expected = put <= row.pool ? 0 : put - row.pool;
      EXPECT_EQ(rec.units.size(), size_t(expected)) << "after put " << put;
    }
    EXPECT_EQ(Module(h)->Flush(), 1);
    VQE_DestroyH264Encoder(h);
    ASSERT_EQ(rec.units.size(), size_t(kPictures));
    for (size_t i = 0; i < rec.units.size(); ++i) {
      const EncodedFrameInfo& info = rec.units[i].info;
      EXPECT_LE(info.dts, info.pts) << i;
      if (i > 0) {
        EXPECT_GT(info.dts, rec.units[i - 1].info.dts) << i;
      }
      EXPECT_EQ(info.pts % 3600, 0) << i;  // whole pictures
      int32_t marker = 0;
      std::memcpy(&marker, info.reserved2, sizeof(marker));
      EXPECT_EQ(marker, 2) << i;
      EXPECT_EQ(info.isKeyFrame == 1, HasIdrSlice(rec.units[i].data)) << i;
    }
    EXPECT_EQ(rec.units[0].info.isKeyFrame, 1);
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("p.h264"), rec.Stream()));
    video_test::ExpectDecodesToPattern(dir.File("p.h264"), "h264", s.width,
                                       s.height, kPictures, {0, kPictures - 1});
  }
}

// A key frame asked for is an IDR picture at the next picture the encoder
// takes. A put whose bitstream lock fails returns 0 (its oldest unit is
// lost, no bitstream stays locked) and keeps the request for the next put.
TEST_F(NvencTest, ForcedIdrSurvivesALockFailure) {
  for (bool lockFails : {false, true}) {
    SCOPED_TRACE(lockFails ? "lock fails" : "lock succeeds");
    driver_.Reset();
    Settings s;
    s.keyFrameInterval = 0;  // only the first and the forced picture are IDR
    Recorder rec;
    H264EncoderHandle h = CreateNvidia(kColorNV12, s, &rec);
    ASSERT_NE(h, nullptr);
    int taken = 0;
    auto put = [&](int expected) {
      const auto f = Frame(kColorNV12, s.width, s.height, s.width, taken);
      ASSERT_EQ(VQE_H264EncoderPutFrame(h, f.data(), s.width), expected);
      if (expected) ++taken;
    };
    for (int i = 0; i < 6; ++i) put(1);
    Module(h)->ForceKeyFrame();
    if (lockFails) {
      driver_.controls().lockFailures = 1;
      put(0);
      EXPECT_EQ(driver_.record().forcedCount, 0);
      EXPECT_EQ(driver_.record().bitstreamsLocked, 0);
    }
    for (int i = 0; i < 6; ++i) put(1);
    EXPECT_EQ(Module(h)->Flush(), 1);
    VQE_DestroyH264Encoder(h);
    ASSERT_EQ(driver_.record().forcedCount, 1);
    EXPECT_EQ(driver_.record().forcedIdr[0], 6);  // the seventh picture taken
    ASSERT_EQ(rec.units.size(), size_t(lockFails ? 11 : 12));
    // Units of pictures 0..11 in order; the failed lock lost picture 2's.
    std::vector<int> idr;
    for (size_t i = 0; i < rec.units.size(); ++i) {
      const int picture = int(rec.units[i].info.pts / 3600);
      EXPECT_EQ(picture, int(i) + (lockFails && i >= 2 ? 1 : 0)) << i;
      EXPECT_EQ(rec.units[i].info.isKeyFrame == 1,
                HasIdrSlice(rec.units[i].data))
          << i;
      if (HasIdrSlice(rec.units[i].data)) idr.push_back(picture);
    }
    EXPECT_EQ(idr, (std::vector<int>{0, 6}));
  }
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

// The sink is served before the callback. Either one throwing makes one
// put throw the text; both are then forgotten, the bitstream is unlocked
// and the encoder goes on.
TEST_F(NvencTest, ThrowingOutputIsForgottenAfterOneException) {
  for (bool sinkThrows : {false, true}) {
    SCOPED_TRACE(sinkThrows ? "sink throws" : "callback throws");
    driver_.Reset();
    Settings s;
    const H264EncoderParams p = s.Params();
    ThrowCounter cb;
    cb.throws = !sinkThrows;
    CountingSink sink;
    sink.throws = sinkThrows;
    H264EncoderHandle h = VQE_CreateH264Encoder(
        kH264EncoderNvidia, kColorNV12, &p, &ThrowCounter::Callback, &cb);
    ASSERT_NE(h, nullptr);
    Module(h)->SetSink(&sink);
    int exceptions = 0;
    int accepted = 0;
    for (int i = 0; i < 10; ++i) {
      const auto f = Frame(kColorNV12, s.width, s.height, s.width, i);
      try {
        accepted += VQE_H264EncoderPutFrame(h, f.data(), s.width);
      } catch (const char* text) {
        EXPECT_STREQ(text, "NVENC output exception");
        ++exceptions;
        ++accepted;  // the picture was still encoded
      }
      EXPECT_EQ(driver_.record().bitstreamsLocked, 0) << i;
    }
    EXPECT_EQ(accepted, 10);
    EXPECT_EQ(driver_.record().pictures, 10);
    EXPECT_EQ(Module(h)->Flush(), 1);
    VQE_DestroyH264Encoder(h);
    EXPECT_EQ(exceptions, 1);
    EXPECT_EQ(sink.calls, 1);
    EXPECT_EQ(cb.calls, sinkThrows ? 0 : 1);
  }
}

// Below the module: a callback that throws out of the bitstream's delivery
// still has the bitstream unlocked, and the pool goes on.
class ThrowingCallback : public INVENCCallback {
 public:
  void OnEncodedFrame(const unsigned char*, int, const EncodedFrameInfo*,
                      int) override {
    ++calls;
    if (throws) throw 1;
  }
  int calls = 0;
  bool throws = true;
};

TEST_F(NvencTest, ThrowingCallbackStillUnlocksTheBitstream) {
  Settings s;
  NvEncodeConfig config;
  ASSERT_TRUE(CNvEncoderModule::MakeConfig(s.Params(), &config));
  ThrowingCallback callback;
  {
    CNVENC nvenc;
    ASSERT_EQ(nvenc.Init(config, &callback), 1);
    std::vector<int> threw;
    for (int i = 0; i < 8; ++i) {
      const auto f = Frame(kColorNV12, s.width, s.height, s.width, i);
      try {
        EXPECT_EQ(nvenc.EncodeFrame(f.data(), s.width), 1) << i;
      } catch (int) {
        threw.push_back(i);
      }
      EXPECT_EQ(driver_.record().bitstreamsLocked, 0) << i;
    }
    // Each throw took one unit out and lost that put's picture; the next
    // put found a free buffer.
    EXPECT_EQ(threw, (std::vector<int>{4, 6}));
    callback.throws = false;
    EXPECT_EQ(nvenc.Flush(), 1);
    EXPECT_EQ(callback.calls, 2 + 4);
  }
}

// libcuda.so.1 stays loaded while any user holds it and is unloaded by the
// last one, from any thread.
TEST(NvencCudaTest, LibraryIsFreedByTheLastUser) {
  auto loaded = [] {
    void* h = dlopen("libcuda.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
  };
  ASSERT_FALSE(loaded()) << "another user holds the library";
  const CCudaWrapper::Functions* a = CCudaWrapper::Acquire();
  ASSERT_NE(a, nullptr)
      << "the fake driver libraries are not on LD_LIBRARY_PATH";
  const CCudaWrapper::Functions* b = CCudaWrapper::Acquire();
  ASSERT_NE(b, nullptr);
  CCudaWrapper::Release();
  EXPECT_TRUE(loaded());
  ASSERT_NE(a->cuInit, nullptr);
  EXPECT_EQ(a->cuInit(0), CUDA_SUCCESS);
  CCudaWrapper::Release();
  EXPECT_FALSE(loaded());

  // Encoders and probes on several threads: each one's end leaves the
  // others' library in place.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 20; ++i) {
        if (t % 2) {
          EXPECT_EQ(IsNvEncoderAvailable(), 1);
          continue;
        }
        Settings s;
        H264EncoderHandle h = CreateNvidia(kColorNV12, s, nullptr);
        ASSERT_NE(h, nullptr);
        const auto f = Frame(kColorNV12, s.width, s.height, s.width, i);
        EXPECT_EQ(VQE_H264EncoderPutFrame(h, f.data(), s.width), 1);
        VQE_DestroyH264Encoder(h);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(loaded());
}

// Every colour code the back end takes, lines wider than the picture: the
// source pitch is the caller's stride (an RGB24 width of 98 has a pitch of
// 294 bytes, not a multiple of 4), and the stream decodes to the pattern.
TEST_F(NvencTest, EveryColourCodeDecodesToThePattern) {
  struct Row {
    const char* what;
    int colorFormat;
    int width, stride;
    double tolerance;  // mean absolute difference from the pattern
  };
  // Some of the pattern's colours lie outside RGB: going through RGB clips
  // them, hence the wider bound for RGB sources. A misread pitch or an
  // upside-down picture lands far beyond either bound.
  const double kYuv = 4.0, kRgb = 9.0;
  const Row rows[] = {
      {"RGB24 tight, odd pitch", kColorRGB24, 98, 98, kRgb},
      {"RGB24 padded", kColorRGB24, 96, 104, kRgb},
      {"RGB32", kColorRGB32, 96, 100, kRgb},
      {"YUYV", kColorYUYV, 96, 102, kYuv},
      {"UYVY", kColorUYVY, 98, 98, kYuv},
      {"I420", kColorI420, 96, 112, kYuv},
      {"NV12", kColorNV12, 98, 100, kYuv},
  };
  const int kPictures = 8;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    driver_.Reset();
    Settings s;
    s.width = row.width;
    Recorder rec;
    H264EncoderHandle h = CreateNvidia(row.colorFormat, s, &rec);
    ASSERT_NE(h, nullptr);
    for (int i = 0; i < kPictures; ++i) {
      const auto f = Frame(row.colorFormat, row.width, s.height, row.stride, i);
      ASSERT_EQ(VQE_H264EncoderPutFrame(h, f.data(), row.stride), 1);
    }
    VQE_DestroyH264Encoder(h);  // drains to the callback
    ASSERT_EQ(rec.units.size(), size_t(kPictures));
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("c.h264"), rec.Stream()));
    std::string decoded;
    EXPECT_EQ(video_test::Decode(dir.File("c.h264"), "h264", &decoded), "");
    const size_t pictureBytes = size_t(row.width) * s.height * 3 / 2;
    ASSERT_EQ(decoded.size(), pictureBytes * kPictures);
    for (int i : {0, kPictures - 1}) {
      const auto want = video_test::PatternI420(row.width, s.height, i);
      const auto* got = reinterpret_cast<const unsigned char*>(decoded.data()) +
                        i * pictureBytes;
      EXPECT_LT(video_test::MeanAbsDiff(got, want.data(), pictureBytes),
                row.tolerance)
          << "picture " << i;
    }
  }
}

// The engine's road: encoder, muxer bound to it, pictures, muxer destroyed
// (it drains the encoder), encoder destroyed. The file holds every picture
// and plays.
TEST_F(NvencTest, RecordingKeepsEveryPictureAndPlays) {
  Settings s;
  s.width = 320, s.height = 240, s.keyFrameInterval = 30;
  H264EncoderHandle video = CreateNvidia(kColorI420, s, nullptr);
  ASSERT_NE(video, nullptr);
  TempDir dir;
  const std::string file = dir.File("rec.mp4");
  const std::wstring wide(file.begin(), file.end());
  int errors = 0;
  Mp4MuxerHandle mux = VQE_CreateMp4Muxer(
      wide.c_str(), video, nullptr, 0,
      [](int, void* user) { ++*static_cast<int*>(user); }, &errors);
  ASSERT_NE(mux, nullptr);
  const int kPictures = 60;
  for (int i = 0; i < kPictures; ++i) {
    const auto f = Frame(kColorI420, 320, 240, 320, i);
    ASSERT_EQ(VQE_H264EncoderPutFrame(video, f.data(), 320), 1);
  }
  EXPECT_EQ(VQE_DestroyMp4Muxer(mux), 1);
  VQE_DestroyH264Encoder(video);
  EXPECT_EQ(errors, 0);

  std::string decodeErrors;
  EXPECT_TRUE(mp4test::DecodesCleanly(file, &decodeErrors)) << decodeErrors;
  const auto packets = mp4test::ProbePackets(file, "v:0");
  ASSERT_EQ(packets.size(), size_t(kPictures));
  for (int i = 0; i < kPictures; ++i)
    EXPECT_EQ(packets[i].key, i % 30 == 0) << i;
  auto stream = mp4test::ProbeStream(file, "v:0");
  EXPECT_EQ(stream["codec_name"], "h264");
  EXPECT_EQ(stream["width"], "320");
  EXPECT_EQ(stream["height"], "240");
}

}  // namespace
