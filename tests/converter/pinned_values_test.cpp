// Known inputs and outputs of the kernels, for the scalar variant and every
// SIMD variant this processor runs, and the odd-size rule.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "converter/cpu_features.h"
#include "converter/kernels.h"

namespace {

using namespace colorconv;
using Bytes = std::vector<uint8_t>;

bool Have(uint32_t feature) { return DetectCpuFeatures() & feature; }

// Variants of a slot that run here, scalar first.
template <class Fn>
std::vector<std::pair<const char*, Fn>> Runnable(
    std::initializer_list<std::tuple<const char*, Fn, uint32_t>> all) {
  std::vector<std::pair<const char*, Fn>> v;
  for (const auto& [name, fn, feature] : all)
    if (feature == 0 || Have(feature)) v.push_back({name, fn});
  return v;
}

#define V420(NAME)                                                   \
  Runnable<PackedToPlanesFn>({{"scalar", scalar::NAME, 0},           \
                              {"mmx", mmx::NAME, CPU_MMX},           \
                              {"mmxext", mmxext::NAME, CPU_MMXEXT},  \
                              {"3dnow", amd3dnow::NAME, CPU_3DNOW},  \
                              {"sse2", sse2::NAME, CPU_SSE2},        \
                              {"avx2", avx2::NAME, CPU_AVX2}})

// Pictures of these widths reach the block loop of every SIMD variant (the
// widest block is 32 pixels; the GRAY cores of packed 4:2:2 take 64).
constexpr int kWide = 32;

Bytes Tile(const Bytes& row, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), row.begin(), row.end());
  return out;
}

// Two YUY2 rows, each with eight copies side by side so that every SIMD
// block sees the pattern.
Bytes Yuy2RowPair() {
  const Bytes r0 = Tile({10, 100, 20, 200, 30, 101, 40, 201}, 8);
  const Bytes r1 = Tile({12, 103, 22, 202, 32, 104, 42, 203}, 8);
  Bytes src = r0;
  src.insert(src.end(), r1.begin(), r1.end());
  return src;
}

TEST(YuvPinnedTest, Yuy2ToI420) {
  const Bytes src = Yuy2RowPair();
  const int w = 32, stride = 64;
  const Bytes l0 = Tile({10, 20, 30, 40}, 8), l1 = Tile({12, 22, 32, 42}, 8);
  for (int flip = 0; flip < 2; ++flip)
    for (const auto& [name, fn] : V420(Yuy2ToYuvPlanes)) {
      Bytes y(2 * w), u(w / 2), v(w / 2);
      const YuvPlanes p{{y.data(), w}, {u.data(), w / 2}, {v.data(), w / 2}};
      fn(src.data(), stride, &p, w, 2, flip);
      EXPECT_EQ(Bytes(y.begin(), y.begin() + w), flip ? l1 : l0) << name;
      EXPECT_EQ(Bytes(y.begin() + w, y.end()), flip ? l0 : l1) << name;
      EXPECT_EQ(u, Tile({102, 103}, 8)) << name;
      EXPECT_EQ(v, Tile({201, 202}, 8)) << name;
    }
}

TEST(YuvPinnedTest, Yuy2ToNv12) {
  const Bytes src = Yuy2RowPair();
  const int w = 32, stride = 64;
  auto nv12 = Runnable<PackedToNv12Fn>(
      {{"scalar", scalar::Yuy2ToNv12, 0}, {"mmx", mmx::Yuy2ToNv12, CPU_MMX},
       {"mmxext", mmxext::Yuy2ToNv12, CPU_MMXEXT},
       {"sse2", sse2::Yuy2ToNv12, CPU_SSE2},
       {"avx2", avx2::Yuy2ToNv12, CPU_AVX2}});
  for (const auto& [name, fn] : nv12) {
    Bytes y(2 * w), uv(w);
    const Nv12Planes p{{y.data(), w}, {uv.data(), w}};
    fn(src.data(), stride, &p, w, 2, 0);
    EXPECT_EQ(Bytes(y.begin(), y.begin() + w), Tile({10, 20, 30, 40}, 8))
        << name;
    EXPECT_EQ(uv, Tile({102, 201, 103, 202}, 8)) << name;
  }
}

TEST(YuvPinnedTest, UyvyToI420) {
  const Bytes row = Tile({100, 10, 200, 20}, 16);
  Bytes src = row;
  src.insert(src.end(), row.begin(), row.end());
  for (const auto& [name, fn] : V420(UyvyToYuvPlanes)) {
    Bytes y(64), u(16), v(16);
    const YuvPlanes p{{y.data(), 32}, {u.data(), 16}, {v.data(), 16}};
    fn(src.data(), 64, &p, 32, 2, 0);
    EXPECT_EQ(y, Tile({10, 20}, 32)) << name;
    EXPECT_EQ(u, Bytes(16, 100)) << name;
    EXPECT_EQ(v, Bytes(16, 200)) << name;
  }
}

TEST(YuvPinnedTest, I420ToPackedLayouts) {
  const uint8_t y[4] = {1, 2, 3, 4}, u = 50, v = 60;
  const YuvPlanes p{{const_cast<uint8_t*>(y), 2},
                    {const_cast<uint8_t*>(&u), 1},
                    {const_cast<uint8_t*>(&v), 1}};
  struct Case {
    PlanesToPackedFn fn;
    Bytes want;
  } cases[] = {
      {scalar::YuvPlanesToYuy2, {1, 50, 2, 60, 3, 50, 4, 60}},
      {scalar::YuvPlanesToUyvy, {50, 1, 60, 2, 50, 3, 60, 4}},
      {scalar::YuvPlanesToYvyu, {1, 60, 2, 50, 3, 60, 4, 50}},
      {scalar::YuvPlanesToVyuy, {60, 1, 50, 2, 60, 3, 50, 4}},
      {mmx::YuvPlanesToYuy2, {1, 50, 2, 60, 3, 50, 4, 60}},
      {mmx::YuvPlanesToVyuy, {60, 1, 50, 2, 60, 3, 50, 4}},
  };
  for (const Case& c : cases) {
    Bytes out(8);
    c.fn(&p, out.data(), 4, 2, 2, 0);
    EXPECT_EQ(out, c.want);
  }
}

TEST(YuvPinnedTest, GrayAndSwap) {
  const Bytes yuy2 = Tile({10, 100, 20, 200}, 32), uyvy = Tile({100, 10, 200, 20}, 32);
  const Bytes gray = Tile({10, 20}, 32);
  struct Case {
    const char* name;
    PackedToPackedFn fn;
    uint32_t feature;
    const Bytes* src;
    Bytes want;
  } cases[] = {
      {"scalar gray", scalar::Yuy2ToGray, 0, &yuy2, gray},
      {"mmx gray", mmx::Yuy2ToGray, CPU_MMX, &yuy2, gray},
      {"sse2 gray", sse2::Yuy2ToGray, CPU_SSE2, &yuy2, gray},
      {"avx2 gray", avx2::Yuy2ToGray, CPU_AVX2, &yuy2, gray},
      {"scalar uyvy gray", scalar::UyvyToGray, 0, &uyvy, gray},
      {"mmx uyvy gray", mmx::UyvyToGray, CPU_MMX, &uyvy, gray},
      {"sse2 uyvy gray", sse2::UyvyToGray, CPU_SSE2, &uyvy, gray},
      {"avx2 uyvy gray", avx2::UyvyToGray, CPU_AVX2, &uyvy, gray},
      {"scalar swap", scalar::SwapYuy2Uyvy, 0, &yuy2, uyvy},
      {"mmx swap", mmx::SwapYuy2Uyvy, CPU_MMX, &yuy2, uyvy},
      {"sse2 swap", sse2::SwapYuy2Uyvy, CPU_SSE2, &uyvy, yuy2},
      {"avx2 swap", avx2::SwapYuy2Uyvy, CPU_AVX2, &uyvy, yuy2},
  };
  for (const Case& c : cases) {
    if (c.feature && !Have(c.feature)) continue;
    Bytes out(c.want.size());
    c.fn(c.src->data(), 128, out.data(), static_cast<int>(out.size()), 64, 1,
         0);
    EXPECT_EQ(out, c.want) << c.name;
  }
}

// Odd sizes: luma for every pixel, chroma only from complete blocks,
// nothing outside the region.
TEST(OddSizeTest, PackedToI420WritesAllLumaAndCompleteChroma) {
  const Bytes src = {1, 100, 2, 200, 3, 101, 4, 201,   // row 0 (3 px + 1 spare)
                     5, 102, 6, 202, 7, 103, 8, 203,   // row 1
                     9, 104, 10, 204, 11, 105, 12, 205};  // row 2
  for (const auto& [name, fn] : V420(Yuy2ToYuvPlanes)) {
    Bytes y(16, 0xEE), u(4, 0xEE), v(4, 0xEE);
    const YuvPlanes p{{y.data(), 4}, {u.data(), 2}, {v.data(), 2}};
    fn(src.data(), 8, &p, 3, 3, 0);
    EXPECT_EQ(y, (Bytes{1, 2, 3, 0xEE, 5, 6, 7, 0xEE, 9, 10, 11, 0xEE, 0xEE,
                        0xEE, 0xEE, 0xEE}))
        << name;
    EXPECT_EQ(u, (Bytes{101, 0xEE, 0xEE, 0xEE})) << name;
    EXPECT_EQ(v, (Bytes{201, 0xEE, 0xEE, 0xEE})) << name;
  }
}

TEST(OddSizeTest, I420ToPackedLeavesChromaOfIncompleteBlocks) {
  // 3 x 3: chroma only for the 2 x 2 block; the last column and the last
  // row get their luma only.
  const uint8_t y[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, u = 50, v = 60;
  const YuvPlanes p{{const_cast<uint8_t*>(y), 3},
                    {const_cast<uint8_t*>(&u), 1},
                    {const_cast<uint8_t*>(&v), 1}};
  for (auto fn : {scalar::YuvPlanesToYuy2, mmx::YuvPlanesToYuy2}) {
    Bytes out(3 * 8, 0xEE);
    fn(&p, out.data(), 8, 3, 3, 0);
    EXPECT_EQ(out, (Bytes{1, 50, 2, 60, 3, 0xEE, 0xEE, 0xEE,
                          4, 50, 5, 60, 6, 0xEE, 0xEE, 0xEE,
                          7, 0xEE, 8, 0xEE, 9, 0xEE, 0xEE, 0xEE}));
  }
}

// RGB to YUV.
struct Yuv {
  int y, u, v;
};

// A kWide x 2 picture of one RG32 pixel through every 4:2:0 variant.
void ExpectRgb32Block(uint8_t b, uint8_t g, uint8_t r, Yuv scalarWant,
                      Yuv simdWant) {
  Bytes src;
  for (int i = 0; i < 2 * kWide; ++i) src.insert(src.end(), {b, g, r, 0x5A});
  for (const auto& [name, fn] : V420(Rgb32ToYuvPlanes)) {
    Bytes y(2 * kWide), u(kWide / 2), v(kWide / 2);
    const YuvPlanes p{{y.data(), kWide}, {u.data(), kWide / 2},
                      {v.data(), kWide / 2}};
    fn(src.data(), 4 * kWide, &p, kWide, 2, 0);
    const Yuv& want = std::strcmp(name, "scalar") ? simdWant : scalarWant;
    EXPECT_EQ(y, Bytes(2 * kWide, want.y))
        << name << " " << +r << "," << +g << "," << +b;
    EXPECT_EQ(u, Bytes(kWide / 2, want.u)) << name;
    EXPECT_EQ(v, Bytes(kWide / 2, want.v)) << name;
  }
}

TEST(RgbPinnedTest, PrimariesWhiteAndBlack) {
  struct Case {
    uint8_t r, g, b;
    Yuv want;
  } cases[] = {
      {255, 255, 255, {235, 128, 128}}, {0, 0, 0, {16, 128, 128}},
      {255, 0, 0, {81, 90, 239}},       {0, 255, 0, {144, 54, 34}},
      {0, 0, 255, {40, 239, 110}},
  };
  for (const Case& c : cases) ExpectRgb32Block(c.b, c.g, c.r, c.want, c.want);
}

TEST(RgbPinnedTest, ScalarSumsAndSimdAveragesDifferByOne) {
  // A black block where three pixels have green 1: the sums give 127, the
  // truncated averages 128.
  Bytes src(kWide * 2 * 4, 0);
  for (int x = 0; x < kWide; ++x) {
    src[x * 4 + 1] = 1;
    if (x % 2 == 0) src[4 * kWide + x * 4 + 1] = 1;
  }
  for (const auto& [name, fn] : V420(Rgb32ToYuvPlanes)) {
    Bytes y(2 * kWide), u(kWide / 2), v(kWide / 2);
    const YuvPlanes p{{y.data(), kWide}, {u.data(), kWide / 2},
                      {v.data(), kWide / 2}};
    fn(src.data(), 4 * kWide, &p, kWide, 2, 0);
    const int want = std::strcmp(name, "scalar") ? 128 : 127;
    EXPECT_EQ(u, Bytes(kWide / 2, want)) << name;
    EXPECT_EQ(v, Bytes(kWide / 2, want)) << name;
  }
}

TEST(RgbPinnedTest, WidenedRg16AndRg15White) {
  struct Case {
    const char* name;
    PackedToPlanesFn fn;
    uint32_t feature;
    uint16_t word;
    Yuv want;
  } cases[] = {
      {"scalar 565", scalar::Rgb16ToYuvPlanes, 0, 0xFFFF, {231, 126, 126}},
      {"mmx 565", mmx::Rgb16ToYuvPlanes, CPU_MMX, 0xFFFF, {231, 126, 126}},
      {"mmxext 565", mmxext::Rgb16ToYuvPlanes, CPU_MMXEXT, 0xFFFF,
       {231, 126, 126}},
      {"scalar 555", scalar::Rgb15ToYuvPlanes, 0, 0x7FFF, {229, 128, 128}},
      {"scalar 555 bit 15", scalar::Rgb15ToYuvPlanes, 0, 0xFFFF,
       {229, 128, 128}},
      {"mmxext 555 bit 15", mmxext::Rgb15ToYuvPlanes, CPU_MMXEXT, 0xFFFF,
       {229, 128, 128}},
      {"sse2 565", sse2::Rgb16ToYuvPlanes, CPU_SSE2, 0xFFFF, {231, 126, 126}},
      {"sse2 555 bit 15", sse2::Rgb15ToYuvPlanes, CPU_SSE2, 0xFFFF,
       {229, 128, 128}},
      {"avx2 565", avx2::Rgb16ToYuvPlanes, CPU_AVX2, 0xFFFF, {231, 126, 126}},
      {"avx2 555 bit 15", avx2::Rgb15ToYuvPlanes, CPU_AVX2, 0xFFFF,
       {229, 128, 128}},
  };
  for (const Case& c : cases) {
    if (c.feature && !Have(c.feature)) continue;
    Bytes src;
    for (int i = 0; i < 2 * kWide; ++i)
      src.insert(src.end(), {static_cast<uint8_t>(c.word),
                             static_cast<uint8_t>(c.word >> 8)});
    Bytes y(2 * kWide), u(kWide / 2), v(kWide / 2);
    const YuvPlanes p{{y.data(), kWide}, {u.data(), kWide / 2},
                      {v.data(), kWide / 2}};
    c.fn(src.data(), 2 * kWide, &p, kWide, 2, 0);
    EXPECT_EQ(y, Bytes(2 * kWide, c.want.y)) << c.name;
    EXPECT_EQ(u, Bytes(kWide / 2, c.want.u)) << c.name;
    EXPECT_EQ(v, Bytes(kWide / 2, c.want.v)) << c.name;
  }
}

TEST(RgbPinnedTest, PackedPairsAndGray) {
  // Red then green, repeated: Y 81 and 144; U and V from each pair's sums.
  const Bytes rgb24 = Tile({0, 0, 255, 0, 255, 0}, kWide / 2);
  Bytes rgb32;
  for (int i = 0; i < kWide / 2; ++i)
    rgb32.insert(rgb32.end(), {0, 0, 255, 0x5A, 0, 255, 0, 0xA5});
  const uint8_t su = ((112 * 0 - 74 * 255 - 38 * 255) >> 9) + 128;
  const uint8_t sv = ((112 * 255 - 94 * 255 - 18 * 0) >> 9) + 128;
  const Bytes yuy2 = Tile({81, su, 144, sv}, kWide / 2);
  const Bytes uyvy = Tile({su, 81, sv, 144}, kWide / 2);
  const Bytes gray = Tile({81, 144}, kWide / 2);
  struct Case {
    const char* name;
    PackedToPackedFn fn;
    uint32_t feature;
    const Bytes* src;
    const Bytes* want;
  } cases[] = {
      {"scalar rgb24 yuy2", scalar::Rgb24ToYuy2, 0, &rgb24, &yuy2},
      {"scalar rgb24 uyvy", scalar::Rgb24ToUyvy, 0, &rgb24, &uyvy},
      {"scalar rgb32 yuy2", scalar::Rgb32ToYuy2, 0, &rgb32, &yuy2},
      {"scalar rgb24 gray", scalar::Rgb24ToGray, 0, &rgb24, &gray},
      {"sse2 rgb24 yuy2", sse2::Rgb24ToYuy2, CPU_SSE2, &rgb24, &yuy2},
      {"sse2 rgb32 uyvy", sse2::Rgb32ToUyvy, CPU_SSE2, &rgb32, &uyvy},
      {"sse2 rgb32 gray", sse2::Rgb32ToGray, CPU_SSE2, &rgb32, &gray},
      {"avx2 rgb24 uyvy", avx2::Rgb24ToUyvy, CPU_AVX2, &rgb24, &uyvy},
      {"avx2 rgb32 yuy2", avx2::Rgb32ToYuy2, CPU_AVX2, &rgb32, &yuy2},
      {"avx2 rgb24 gray", avx2::Rgb24ToGray, CPU_AVX2, &rgb24, &gray},
  };
  for (const Case& c : cases) {
    if (c.feature && !Have(c.feature)) continue;
    Bytes out(c.want->size());
    c.fn(c.src->data(), static_cast<int>(c.src->size()), out.data(),
         static_cast<int>(out.size()), kWide, 1, 0);
    EXPECT_EQ(out, *c.want) << c.name;
  }
}

TEST(RgbPinnedTest, FlipReadsTheHighestRowFirstAndOddRowsKeepLuma) {
  // Three RG24 rows of gray 0, 128, 255 (lowest address first), width 1.
  const uint8_t src[9] = {0, 0, 0, 128, 128, 128, 255, 255, 255};
  uint8_t y[3] = {0xEE, 0xEE, 0xEE}, u = 0xEE, v = 0xEE;
  const YuvPlanes p{{y, 1}, {&u, 1}, {&v, 1}};
  scalar::Rgb24ToYuvPlanes(src, 3, &p, 1, 3, 1);
  EXPECT_EQ(Bytes(y, y + 3), (Bytes{235, 126, 16}));
  EXPECT_EQ(u, 0xEE);  // no complete block in a one-pixel-wide region
  EXPECT_EQ(v, 0xEE);
}

}  // namespace
