// The converter against libyuv on the conversions both have. YUV to YUV is
// bit-exact; RGB to YUV differs only in rounding (libyuv adds rounding
// terms, we truncate), within the bounds stated below.
#include <gtest/gtest.h>
#include <libyuv.h>

#include <random>
#include <vector>

#include "converter/color_space_converter.h"
#include "libvqencoder.h"
#include "converter/kernels.h"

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

TEST(LibyuvReferenceTest, PackedToI420AndNv12AreBitExact) {
  for (const auto& s : kSizes) {
    const int w = s[0], h = s[1];
    const Bytes src = Random(w * 2 * h, w * h);
    Bytes y(w * h), u(w * h / 4), v(w * h / 4), uv(w * h / 2);
    auto i420 = [&] {
      Bytes o = y;
      o.insert(o.end(), u.begin(), u.end());
      o.insert(o.end(), v.begin(), v.end());
      return o;
    };
    libyuv::YUY2ToI420(src.data(), w * 2, y.data(), w, u.data(), w / 2,
                       v.data(), w / 2, w, h);
    EXPECT_EQ(Convert(kColorYUYV, kColorI420, src, w * 2, w, h, w * h * 3 / 2,
                      w),
              i420())
        << w << "x" << h;
    libyuv::UYVYToI420(src.data(), w * 2, y.data(), w, u.data(), w / 2,
                       v.data(), w / 2, w, h);
    EXPECT_EQ(Convert(kColorUYVY, kColorI420, src, w * 2, w, h, w * h * 3 / 2,
                      w),
              i420())
        << w << "x" << h;
    libyuv::YUY2ToNV12(src.data(), w * 2, y.data(), w, uv.data(), w, w, h);
    Bytes nv12 = y;
    nv12.insert(nv12.end(), uv.begin(), uv.end());
    EXPECT_EQ(Convert(kColorYUYV, kColorNV12, src, w * 2, w, h, w * h * 3 / 2,
                      w),
              nv12)
        << w << "x" << h;
    libyuv::UYVYToNV12(src.data(), w * 2, y.data(), w, uv.data(), w, w, h);
    nv12 = y;
    nv12.insert(nv12.end(), uv.begin(), uv.end());
    EXPECT_EQ(Convert(kColorUYVY, kColorNV12, src, w * 2, w, h, w * h * 3 / 2,
                      w),
              nv12)
        << w << "x" << h;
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
    if (i < w * h) d.y = std::max(d.y, e);
    else d.uv = std::max(d.uv, e);
  }
  return d;
}

TEST(LibyuvReferenceTest, RgbToI420WithinRounding) {
  // libyuv rounds luma (+0.5) and chroma (+0.5 and rounded block averages);
  // we truncate. Luma is never above libyuv's and at most 1 below; chroma
  // differs by at most 1, with the scalar sums and with a SIMD variant's
  // truncated block averages alike. Bottom-up sources go through libyuv's
  // negative height.
  for (const auto& s : kSizes) {
    const int w = s[0], h = s[1];
    for (int flags : {0, 1}) {
      const int lh = flags ? -h : h;
      Bytes want(w * h * 3 / 2);
      uint8_t* y = want.data();
      uint8_t* u = y + w * h;
      uint8_t* v = u + w * h / 4;
      const Bytes argb = Random(w * 4 * h, w * 3 + h);
      libyuv::ARGBToI420(argb.data(), w * 4, y, w, u, w / 2, v, w / 2, w, lh);
      const Bytes got32 = Convert(kColorRGB32, kColorI420, argb, w * 4, w, h,
                                  want.size(), w, flags);
      Diff d = MaxDiff(got32, want, w, h);
      EXPECT_LE(d.y, 1) << w << "x" << h;
      EXPECT_LE(d.uv, 1) << w << "x" << h;
      for (int i = 0; i < w * h; ++i) {
        ASSERT_LE(got32[i], want[i]) << i;
      }

      const Bytes rgb24 = Random(w * 3 * h, w * 5 + h);
      libyuv::RGB24ToI420(rgb24.data(), w * 3, y, w, u, w / 2, v, w / 2, w, lh);
      const Bytes got24 = Convert(kColorRGB24, kColorI420, rgb24, w * 3, w, h,
                                  want.size(), w, flags);
      d = MaxDiff(got24, want, w, h);
      EXPECT_LE(d.y, 1) << w << "x" << h;
      EXPECT_LE(d.uv, 1) << w << "x" << h;

      // The scalar kernel alone: chroma within 1.
      Bytes scalar(want.size());
      const colorconv::YuvPlanes p{{scalar.data(), w},
                                   {scalar.data() + w * h, w / 2},
                                   {scalar.data() + w * h * 5 / 4, w / 2}};
      colorconv::scalar::Rgb24ToYuvPlanes(rgb24.data(), w * 3, &p, w, h, flags);
      d = MaxDiff(scalar, want, w, h);
      EXPECT_LE(d.y, 1) << w << "x" << h;
      EXPECT_LE(d.uv, 1) << w << "x" << h;
    }
  }
}

}  // namespace
