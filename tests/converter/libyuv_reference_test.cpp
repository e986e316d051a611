// The converter against libyuv on the conversions both have. YUV to YUV is
// bit-exact; RGB to YUV differs only in rounding (libyuv adds rounding
// terms, we truncate), within the bounds stated below.
#include <gtest/gtest.h>
#include <libyuv.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "converter/color_space_converter.h"
#include "converter/cpu_features.h"
#include "converter/kernels.h"
#include "libvqencoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

struct ConverterDeleter {
  void operator()(CColorSpaceConverter* c) const {
    DestroyColorSpaceConverter(c);
  }
};

Bytes Convert(int from, int to, const Bytes& src, int srcStride, int w, int h,
              size_t dstBytes, int dstStride, int flags = 0) {
  std::unique_ptr<CColorSpaceConverter, ConverterDeleter> c(
      CreateColorSpaceConverter(from, to));
  EXPECT_NE(c, nullptr);
  Bytes dst(dstBytes, 0);
  if (c) {
    EXPECT_EQ(ConvertColorSpace(c.get(), src.data(), srcStride, w, h, 0, 0,
                                dst.data(), dstStride, w, h, 0, 0, w, h, flags),
              1);
  }
  return dst;
}

const int kSizes[][2] = {{64, 48}, {98, 34}, {1920, 8}, {2, 2}};

// The kernels of every variant this processor runs, called directly (the
// converter reaches only the one its selection picked).
struct Variant {
  const char* name;
  uint32_t feature;
  colorconv::PackedToPlanesFn yuy2, uyvy, rgb24, rgb32;
  colorconv::PackedToNv12Fn yuy2Nv12, uyvyNv12;
};

#define COLORCONV_VARIANT(NS, FEATURE)                                   \
  {                                                                      \
#NS, FEATURE, colorconv::NS::Yuy2ToYuvPlanes,                        \
        colorconv::NS::UyvyToYuvPlanes, colorconv::NS::Rgb24ToYuvPlanes, \
        colorconv::NS::Rgb32ToYuvPlanes, colorconv::NS::Yuy2ToNv12,      \
        colorconv::NS::UyvyToNv12                                        \
  }

std::vector<Variant> Runnable() {
  const Variant all[] = {
      COLORCONV_VARIANT(scalar, 0),
      COLORCONV_VARIANT(mmx, colorconv::CPU_MMX),
      COLORCONV_VARIANT(mmxext, colorconv::CPU_MMXEXT),
      COLORCONV_VARIANT(amd3dnow, colorconv::CPU_3DNOW),
      COLORCONV_VARIANT(sse2, colorconv::CPU_SSE2),
      COLORCONV_VARIANT(avx2, colorconv::CPU_AVX2),
      COLORCONV_VARIANT(avx512, colorconv::CPU_AVX512VBMI),
  };
  std::vector<Variant> v;
  for (const Variant& x : all)
    if (x.feature == 0 || (colorconv::DetectCpuFeatures() & x.feature))
      v.push_back(x);
  return v;
}

#undef COLORCONV_VARIANT

// A contiguous w x h I420 picture from a kernel (flip as given).
Bytes KernelI420(colorconv::PackedToPlanesFn fn, const Bytes& src,
                 int srcStride, int w, int h, int flip) {
  Bytes out(w * h * 3 / 2);
  const colorconv::YuvPlanes p{{out.data(), w},
                               {out.data() + w * h, w / 2},
                               {out.data() + w * h * 5 / 4, w / 2}};
  fn(src.data(), srcStride, &p, w, h, flip);
  return out;
}

Bytes KernelNv12(colorconv::PackedToNv12Fn fn, const Bytes& src, int srcStride,
                 int w, int h) {
  Bytes out(w * h * 3 / 2);
  const colorconv::Nv12Planes p{{out.data(), w}, {out.data() + w * h, w}};
  fn(src.data(), srcStride, &p, w, h, 0);
  return out;
}

// libyuv's YUY2ToI420, UYVYToI420, YUY2ToNV12 and UYVYToNV12 of src, as
// contiguous pictures in that order.
std::vector<Bytes> LibyuvFromPacked(const Bytes& src, int w, int h) {
  std::vector<Bytes> want(4, Bytes(w * h * 3 / 2));
  for (int k = 0; k < 2; ++k) {
    uint8_t* y = want[k].data();
    (k ? libyuv::UYVYToI420 : libyuv::YUY2ToI420)(
        src.data(), w * 2, y, w, y + w * h, w / 2, y + w * h * 5 / 4, w / 2, w,
        h);
    uint8_t* n = want[2 + k].data();
    (k ? libyuv::UYVYToNV12 : libyuv::YUY2ToNV12)(src.data(), w * 2, n, w,
                                                  n + w * h, w, w, h);
  }
  return want;
}

TEST(LibyuvReferenceTest, PackedToI420AndNv12AreBitExact) {
  // The converter and every variant against libyuv.
  const auto variants = Runnable();
  for (const auto& s : kSizes) {
    const int w = s[0], h = s[1];
    const Bytes src = Random(w * 2 * h, w * h);
    const std::vector<Bytes> want = LibyuvFromPacked(src, w, h);
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const int pairs[4][2] = {{kColorYUYV, kColorI420},
                             {kColorUYVY, kColorI420},
                             {kColorYUYV, kColorNV12},
                             {kColorUYVY, kColorNV12}};
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(
          Convert(pairs[k][0], pairs[k][1], src, w * 2, w, h, w * h * 3 / 2, w),
          want[k])
          << "pair " << k << " " << size;
    for (const Variant& v : variants) {
      const Bytes got[4] = {KernelI420(v.yuy2, src, w * 2, w, h, 0),
                            KernelI420(v.uyvy, src, w * 2, w, h, 0),
                            KernelNv12(v.yuy2Nv12, src, w * 2, w, h),
                            KernelNv12(v.uyvyNv12, src, w * 2, w, h)};
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(got[k], want[k]) << v.name << " pair " << k << " " << size;
    }
  }
}

// NV12 pictures whose rows start on cache lines, as the encoders' are:
// the variants that store such rows non-temporally write the same bytes as
// libyuv, also in the last block of a row that is not a whole block and
// past rows of other lengths in the same picture.
TEST(LibyuvReferenceTest, PackedToNv12IntoCacheLineRowsIsBitExact) {
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  const int sizes[][2] = {{64, 2}, {1920, 6}, {1984, 4}, {130, 4}, {704, 8}};
  for (const auto& s : sizes) {
    const int w = s[0], h = s[1];
    const int stride = (w + 63) / 64 * 64;
    const Bytes src = Random(w * 2 * h, w + h);
    const size_t bytes = static_cast<size_t>(stride) * h * 3 / 2;
    for (int uyvy = 0; uyvy < 2; ++uyvy) {
      Bytes want(bytes, 0);
      (uyvy ? libyuv::UYVYToNV12 : libyuv::YUY2ToNV12)(
          src.data(), w * 2, want.data(), stride, want.data() + stride * h,
          stride, w, h);
      for (const Variant& v : Runnable()) {
        std::unique_ptr<uint8_t, Free> out(
            static_cast<uint8_t*>(std::aligned_alloc(64, bytes)));
        std::fill(out.get(), out.get() + bytes, 0);
        const colorconv::Nv12Planes p{{out.get(), stride},
                                      {out.get() + stride * h, stride}};
        (uyvy ? v.uyvyNv12 : v.yuy2Nv12)(src.data(), w * 2, &p, w, h, 0);
        EXPECT_EQ(Bytes(out.get(), out.get() + bytes), want)
            << v.name << (uyvy ? " UYVY " : " YUYV ") << w << "x" << h;
      }
    }
  }
}

TEST(LibyuvReferenceTest, I420ToPackedIsBitExactAndRoundTripsThroughNv12) {
  for (const auto& s : kSizes) {
    const int w = s[0], h = s[1];
    const Bytes i420 = Random(w * h * 3 / 2, w + h);
    const uint8_t* y = i420.data();
    const uint8_t* u = y + w * h;
    const uint8_t* v = u + w * h / 4;
    Bytes want(w * 2 * h);
    libyuv::I420ToYUY2(y, w, u, w / 2, v, w / 2, want.data(), w * 2, w, h);
    const Bytes yuyv =
        Convert(kColorI420, kColorYUYV, i420, w, w, h, w * 2 * h, w * 2);
    EXPECT_EQ(yuyv, want) << w << "x" << h;
    libyuv::I420ToUYVY(y, w, u, w / 2, v, w / 2, want.data(), w * 2, w, h);
    EXPECT_EQ(Convert(kColorI420, kColorUYVY, i420, w, w, h, w * 2 * h, w * 2),
              want)
        << w << "x" << h;
    // I420 -> YUYV -> NV12 gives the same luma and the chroma interleaved.
    const Bytes nv12 =
        Convert(kColorYUYV, kColorNV12, yuyv, w * 2, w, h, w * h * 3 / 2, w);
    ASSERT_TRUE(std::equal(y, y + w * h, nv12.begin()));
    for (int i = 0; i < w * h / 4; ++i) {
      ASSERT_EQ(nv12[w * h + 2 * i], u[i]) << i;
      ASSERT_EQ(nv12[w * h + 2 * i + 1], v[i]) << i;
    }
  }
}

// Largest difference per plane between two I420 pictures.
struct Diff {
  int y = 0, uv = 0;
};
Diff MaxDiff(const Bytes& a, const Bytes& b, int w, int h) {
  Diff d;
  for (int i = 0; i < w * h * 3 / 2; ++i) {
    const int e = std::abs(a[i] - b[i]);
    if (i < w * h)
      d.y = std::max(d.y, e);
    else
      d.uv = std::max(d.uv, e);
  }
  return d;
}

// Within libyuv's rounding: luma never above libyuv's and at most 1
// below, chroma at most 1 apart.
void ExpectWithinRounding(const Bytes& got, const Bytes& want, int w, int h,
                          const std::string& what) {
  const Diff d = MaxDiff(got, want, w, h);
  EXPECT_LE(d.y, 1) << what;
  EXPECT_LE(d.uv, 1) << what;
  for (int i = 0; i < w * h; ++i) {
    ASSERT_LE(got[i], want[i]) << what << " luma " << i;
  }
}

TEST(LibyuvReferenceTest, RgbToI420WithinRounding) {
  // libyuv rounds luma (+0.5) and chroma (+0.5 and rounded block averages);
  // we truncate. Luma is never above libyuv's and at most 1 below; chroma
  // differs by at most 1, with the scalar sums and with a SIMD variant's
  // truncated block averages alike: the converter and every variant.
  // Bottom-up sources go through libyuv's negative height.
  const auto variants = Runnable();
  for (const auto& s : kSizes) {
    const int w = s[0], h = s[1];
    for (int flags : {0, 1}) {
      const int lh = flags ? -h : h;
      const std::string what = std::to_string(w) + "x" + std::to_string(h) +
                               (flags ? " bottom-up" : "");
      Bytes want32(w * h * 3 / 2), want24(w * h * 3 / 2);
      const Bytes argb = Random(w * 4 * h, w * 3 + h);
      const Bytes rgb24 = Random(w * 3 * h, w * 5 + h);
      uint8_t* y = want32.data();
      libyuv::ARGBToI420(argb.data(), w * 4, y, w, y + w * h, w / 2,
                         y + w * h * 5 / 4, w / 2, w, lh);
      y = want24.data();
      libyuv::RGB24ToI420(rgb24.data(), w * 3, y, w, y + w * h, w / 2,
                          y + w * h * 5 / 4, w / 2, w, lh);
      ExpectWithinRounding(Convert(kColorRGB32, kColorI420, argb, w * 4, w, h,
                                   want32.size(), w, flags),
                           want32, w, h, "RG32 " + what);
      ExpectWithinRounding(Convert(kColorRGB24, kColorI420, rgb24, w * 3, w, h,
                                   want24.size(), w, flags),
                           want24, w, h, "RG24 " + what);
      for (const Variant& v : variants) {
        ExpectWithinRounding(KernelI420(v.rgb32, argb, w * 4, w, h, flags),
                             want32, w, h,
                             std::string(v.name) + " RG32 " + what);
        ExpectWithinRounding(KernelI420(v.rgb24, rgb24, w * 3, w, h, flags),
                             want24, w, h,
                             std::string(v.name) + " RG24 " + what);
      }
    }
  }
}

// ---- RGB among RGB ----

// The variants of a slot that run here.
template <class Fn>
std::vector<std::pair<const char*, Fn>> RunnableOf(
    std::initializer_list<std::tuple<const char*, Fn, uint32_t>> all) {
  std::vector<std::pair<const char*, Fn>> v;
  for (const auto& [name, fn, feature] : all)
    if (feature == 0 || (colorconv::DetectCpuFeatures() & feature))
      v.push_back({name, fn});
  return v;
}

#define RGB_TO_WORD_VARIANTS(NAME)                                 \
  RunnableOf<colorconv::PackedToPackedFn>(                         \
      {{"scalar", colorconv::scalar::NAME, 0},                     \
       {"mmx", colorconv::mmx::NAME, colorconv::CPU_MMX},          \
       {"mmxext", colorconv::mmxext::NAME, colorconv::CPU_MMXEXT}, \
       {"sse2", colorconv::sse2::NAME, colorconv::CPU_SSE2},       \
       {"avx2", colorconv::avx2::NAME, colorconv::CPU_AVX2}})
#define WORD_TO_RGB32_VARIANTS(NAME)                      \
  RunnableOf<colorconv::PackedToPackedFn>(                \
      {{"scalar", colorconv::scalar::NAME, 0},            \
       {"mmx", colorconv::mmx::NAME, colorconv::CPU_MMX}, \
       {"sse2", colorconv::sse2::NAME, colorconv::CPU_SSE2}})

TEST(LibyuvReferenceTest, EveryColourToRgb16And15MatchesExactly) {
  // Every (R, G, B) as a 4096 x 4096 RG32 picture (the fourth byte 0, which
  // is also what puts 0 into ARGB1555's alpha bit).
  const int w = 4096, h = 4096;
  Bytes argb(size_t{4} * w * h);
  for (size_t i = 0; i < size_t{w} * h; ++i) {
    argb[4 * i] = static_cast<uint8_t>(i);
    argb[4 * i + 1] = static_cast<uint8_t>(i >> 8);
    argb[4 * i + 2] = static_cast<uint8_t>(i >> 16);
    argb[4 * i + 3] = 0;
  }
  Bytes want(size_t{2} * w * h), got(want.size());
  const struct {
    const char* layout;
    int (*libyuv)(const uint8_t*, int, uint8_t*, int, int, int);
    std::vector<std::pair<const char*, colorconv::PackedToPackedFn>> variants;
  } cases[] = {
      {"RG16", libyuv::ARGBToRGB565, RGB_TO_WORD_VARIANTS(Rgb32ToRgb16)},
      {"RG15", libyuv::ARGBToARGB1555, RGB_TO_WORD_VARIANTS(Rgb32ToRgb15)},
  };
  for (const auto& c : cases) {
    c.libyuv(argb.data(), 4 * w, want.data(), 2 * w, w, h);
    for (const auto& [name, fn] : c.variants) {
      fn(argb.data(), 4 * w, got.data(), 2 * w, w, h, 0);
      EXPECT_TRUE(got == want) << name << " " << c.layout;
    }
  }
}

TEST(LibyuvReferenceTest, Rgb32ToRgb24MatchesArgbToRgb24) {
  // Dropping the fourth byte is exact in both: every variant that runs
  // here writes libyuv's bytes, at a width with whole blocks of every
  // variant and a remainder.
  const int w = 1000, h = 3;
  Bytes argb(size_t{4} * w * h);
  for (size_t i = 0; i < argb.size(); ++i)
    argb[i] = static_cast<uint8_t>(i * 131 + (i >> 8));
  Bytes want(size_t{3} * w * h), got(want.size());
  libyuv::ARGBToRGB24(argb.data(), 4 * w, want.data(), 3 * w, w, h);
  const auto variants = RunnableOf<colorconv::PackedToPackedFn>(
      {{"scalar", colorconv::scalar::Rgb32ToRgb24, 0},
       {"mmx", colorconv::mmx::Rgb32ToRgb24, colorconv::CPU_MMX},
       {"mmxext", colorconv::mmxext::Rgb32ToRgb24, colorconv::CPU_MMXEXT},
       {"sse2", colorconv::sse2::Rgb32ToRgb24, colorconv::CPU_SSE2},
       {"avx2", colorconv::avx2::Rgb32ToRgb24, colorconv::CPU_AVX2},
       {"avx512", colorconv::avx512::Rgb32ToRgb24, colorconv::CPU_AVX512VBMI}});
  for (const auto& [name, fn] : variants) {
    std::fill(got.begin(), got.end(), 0xEE);
    fn(argb.data(), 4 * w, got.data(), 3 * w, w, h, 0);
    EXPECT_TRUE(got == want) << name;
  }
}

TEST(LibyuvReferenceTest, EveryWordToRgb32MatchesAfterMaskingTheWidenedBits) {
  // libyuv fills a widened field's low bits from its top bits and sets
  // alpha; we fill zeros and write 0. With libyuv's low bits masked off the
  // colours agree for every word.
  Bytes words(2 * 65536);
  for (int i = 0; i < 65536; ++i) {
    words[2 * i] = static_cast<uint8_t>(i);
    words[2 * i + 1] = static_cast<uint8_t>(i >> 8);
  }
  Bytes want(4 * 65536), got(want.size());
  const struct {
    const char* layout;
    int (*libyuv)(const uint8_t*, int, uint8_t*, int, int, int);
    uint8_t mask[3];  // B, G, R
    std::vector<std::pair<const char*, colorconv::PackedToPackedFn>> variants;
  } cases[] = {
      {"RG16",
       libyuv::RGB565ToARGB,
       {0xF8, 0xFC, 0xF8},
       WORD_TO_RGB32_VARIANTS(Rgb16ToRgb32)},
      {"RG15",
       libyuv::ARGB1555ToARGB,
       {0xF8, 0xF8, 0xF8},
       WORD_TO_RGB32_VARIANTS(Rgb15ToRgb32)},
  };
  for (const auto& c : cases) {
    c.libyuv(words.data(), 512, want.data(), 1024, 256, 256);
    for (int i = 0; i < 65536; ++i) {
      for (int k = 0; k < 3; ++k) want[4 * i + k] &= c.mask[k];
      want[4 * i + 3] = 0;
    }
    for (const auto& [name, fn] : c.variants) {
      fn(words.data(), 512, got.data(), 1024, 256, 256, 0);
      EXPECT_TRUE(got == want) << name << " " << c.layout;
    }
  }
}

// ---- YUV to RGB ----

TEST(LibyuvReferenceTest, EveryYuvTripleWithinRoundingOfI420ToArgb) {
  // libyuv's BT.601 coefficients carry more fraction bits and round; ours
  // have 6 and truncate. Over every (Y, U, V), for every variant that runs
  // here, no channel is more than 5 levels apart, and fewer than one in a
  // thousand more than 4 (the most saturated blues and reds).
  const auto variants = RunnableOf<colorconv::PlanesToPackedFn>(
      {{"scalar", colorconv::scalar::YuvPlanesToRgb32, 0},
       {"mmx", colorconv::mmx::YuvPlanesToRgb32, colorconv::CPU_MMX},
       {"mmxext", colorconv::mmxext::YuvPlanesToRgb32, colorconv::CPU_MMXEXT},
       {"3dnow", colorconv::amd3dnow::YuvPlanesToRgb32, colorconv::CPU_3DNOW},
       {"sse2", colorconv::sse2::YuvPlanesToRgb32, colorconv::CPU_SSE2},
       {"avx2", colorconv::avx2::YuvPlanesToRgb32, colorconv::CPU_AVX2}});
  Bytes y(256 * 256), u(128 * 128), v(128 * 128);
  for (int row = 0; row < 256; ++row)
    for (int x = 0; x < 256; ++x)
      y[256 * row + x] =
          static_cast<uint8_t>(4 * ((x / 2) & 63) + 2 * (row & 1) + (x & 1));
  for (int by = 0; by < 128; ++by)
    for (int bx = 0; bx < 128; ++bx)
      v[128 * by + bx] = static_cast<uint8_t>(2 * by + (bx >> 6));
  const colorconv::YuvPlanes p{
      {y.data(), 256}, {u.data(), 128}, {v.data(), 128}};
  Bytes want(4 * 256 * 256), got(want.size());
  for (const auto& [name, fn] : variants) {
    int worst = 0;
    size_t beyond4 = 0;
    for (int cu = 0; cu < 256; ++cu) {
      std::fill(u.begin(), u.end(), static_cast<uint8_t>(cu));
      libyuv::I420ToARGB(y.data(), 256, u.data(), 128, v.data(), 128,
                         want.data(), 1024, 256, 256);
      fn(&p, got.data(), 1024, 256, 256, 0);
      for (size_t i = 0; i < got.size(); ++i) {
        if (i % 4 == 3) {
          ASSERT_EQ(got[i], 0) << name;
          continue;
        }
        const int d = std::abs(got[i] - want[i]);
        worst = std::max(worst, d);
        beyond4 += d > 4;
      }
    }
    EXPECT_LE(worst, 5) << name;
    EXPECT_LT(beyond4, size_t{3} * 256 * 256 * 256 / 1000) << name;
  }
}

}  // namespace
