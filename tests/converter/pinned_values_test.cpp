// Known inputs and outputs of the kernels, for the scalar variant and every
// SIMD variant this processor runs, and the odd-size rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "converter/cpu_features.h"
#include "converter/kernels.h"

namespace {

using namespace colorconv;
using Bytes = std::vector<uint8_t>;

// True when any bit of feature is set in the detected mask.
bool Have(uint32_t feature) { return DetectCpuFeatures() & feature; }

// Variants of a slot that run here, scalar first.
template <class Fn>
std::vector<std::pair<const char*, Fn>> Runnable(
    std::initializer_list<std::tuple<const char*, Fn, uint32_t>> all) {
  std::vector<std::pair<const char*, Fn>> v;
  // Entries keep their list order, and a feature of 0 is kept unconditionally, so scalar, listed
  // first everywhere here, always leads the result.
  for (const auto& [name, fn, feature] : all)
    if (feature == 0 || Have(feature)) v.push_back({name, fn});
  return v;
}

// The six variants of one PackedToPlanesFn slot. NAME must exist in every one of these namespaces
// for this to compile.
#define V420(NAME)                                                  \
  Runnable<PackedToPlanesFn>({{"scalar", scalar::NAME, 0},          \
                              {"mmx", mmx::NAME, CPU_MMX},          \
                              {"mmxext", mmxext::NAME, CPU_MMXEXT}, \
                              {"3dnow", amd3dnow::NAME, CPU_3DNOW}, \
                              {"sse2", sse2::NAME, CPU_SSE2},       \
                              {"avx2", avx2::NAME, CPU_AVX2}})

// Pictures of these widths reach the block loop of every SIMD variant (the
// widest block is 32 pixels; the GRAY cores of packed 4:2:2 take 64).
constexpr int kWide = 32;

// Concatenates row times times; times of 0 gives an empty vector.
Bytes Tile(const Bytes& row, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), row.begin(), row.end());
  return out;
}

// Two YUY2 rows, each with eight copies side by side so that every SIMD
// block sees the pattern.
Bytes Yuy2RowPair() {
  // Each group of 8 bytes is two YUY2 macropixels in the order Y0 U Y1 V. Eight copies make a
  // 32-pixel row of 64 bytes.
  const Bytes r0 = Tile({10, 100, 20, 200, 30, 101, 40, 201}, 8);
  const Bytes r1 = Tile({12, 103, 22, 202, 32, 104, 42, 203}, 8);
  Bytes src = r0;
  src.insert(src.end(), r1.begin(), r1.end());
  return src;
}

// Chroma is the two rows' average rounded up. The first macropixel gives U (100 + 103 + 1) / 2 =
// 102 and V (200 + 202 + 1) / 2 = 201; the second gives 103 and 202. Flip swaps only the luma
// rows, because the average is the same either way.
TEST(YuvPinnedTest, Yuy2ToI420) {
  const Bytes src = Yuy2RowPair();
  const int w = 32, stride = 64;
  const Bytes l0 = Tile({10, 20, 30, 40}, 8), l1 = Tile({12, 22, 32, 42}, 8);
  for (int flip = 0; flip < 2; ++flip)
    for (const auto& [name, fn] : V420(Yuy2ToYuvPlanes)) {
      Bytes y(2 * w), u(w / 2), v(w / 2);
      const YuvPlanes p{{y.data(), w}, {u.data(), w / 2}, {v.data(), w / 2}};
      // Height 2 is exactly one chroma row. With flip set, source row 1 becomes luma row 0.
      fn(src.data(), stride, &p, w, 2, flip);
      EXPECT_EQ(Bytes(y.begin(), y.begin() + w), flip ? l1 : l0) << name;
      EXPECT_EQ(Bytes(y.begin() + w, y.end()), flip ? l0 : l1) << name;
      EXPECT_EQ(u, Tile({102, 103}, 8)) << name;
      EXPECT_EQ(v, Tile({201, 202}, 8)) << name;
    }
}

// The same chroma as the I420 test, written as interleaved U, V pairs into one plane whose stride
// equals the width.
TEST(YuvPinnedTest, Yuy2ToNv12) {
  const Bytes src = Yuy2RowPair();
  const int w = 32, stride = 64;
  auto nv12 =
      Runnable<PackedToNv12Fn>({{"scalar", scalar::Yuy2ToNv12, 0},
                                {"mmx", mmx::Yuy2ToNv12, CPU_MMX},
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

// UYVY stores U Y0 V Y1. Both rows are identical, so every averaged U is 100 and every V is 200.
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

// A 2 x 2 picture with a single chroma sample, which both rows take. The four layouts differ only
// in the byte order of luma and the two chroma bytes.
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

// Single-row pictures of 64 pixels, the GRAY block width of packed 4:2:2. The source stride is 128
// bytes.
TEST(YuvPinnedTest, GrayAndSwap) {
  const Bytes yuy2 = Tile({10, 100, 20, 200}, 32),
              uyvy = Tile({100, 10, 200, 20}, 32);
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
    // Variants this processor lacks are skipped rather than called.
    if (c.feature && !Have(c.feature)) continue;
    Bytes out(c.want.size());
    // With one row, the destination stride is simply the whole output.
    c.fn(c.src->data(), 128, out.data(), static_cast<int>(out.size()), 64, 1,
         0);
    EXPECT_EQ(out, c.want) << c.name;
  }
}

// Odd sizes: luma for every pixel, chroma only from complete blocks,
// nothing outside the region.
TEST(OddSizeTest, PackedToI420WritesAllLumaAndCompleteChroma) {
  // Width 3 and height 3 within a source stride of 8 bytes. Only the 2 x 2 block at the origin is
  // complete: its U is (100 + 102 + 1) / 2 = 101 and its V is 201. Pixel 2 and row 2 get luma
  // only.
  const Bytes src = {
      1, 100, 2,  200, 3,  101, 4,  201,   // row 0 (3 px + 1 spare)
      5, 102, 6,  202, 7,  103, 8,  203,   // row 1
      9, 104, 10, 204, 11, 105, 12, 205};  // row 2
  for (const auto& [name, fn] : V420(Yuy2ToYuvPlanes)) {
    // 0xEE marks bytes the kernel must leave alone: the fourth column, the fourth row and all
    // chroma except the first sample.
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

TEST(OddSizeTest, I420ToPackedGivesTheOddLastRowTheLastChromaRow) {
  // 3 x 3: the 2 x 2 block and the last row (which shares chroma row 1
  // with the row that would follow it) get their chroma; the unpaired last
  // column gets its luma only.
  const uint8_t y[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // uv holds the same chroma as u and v, interleaved for NV12, so both kernels should write the
  // same colours.
  const uint8_t u[2] = {50, 51}, v[2] = {60, 61}, uv[4] = {50, 60, 51, 61};
  const YuvPlanes p{{const_cast<uint8_t*>(y), 3},
                    {const_cast<uint8_t*>(u), 1},
                    {const_cast<uint8_t*>(v), 1}};
  const Nv12Planes n{{const_cast<uint8_t*>(y), 3},
                     {const_cast<uint8_t*>(uv), 2}};
  // Row 2 takes chroma row 1 (51, 61). Pixel 2 sits at byte 4 with its chroma byte 5 unwritten,
  // and bytes 6 and 7 lie outside the width.
  const Bytes yuy2 = {1, 50, 2, 60, 3, 0xEE, 0xEE, 0xEE,
                      4, 50, 5, 60, 6, 0xEE, 0xEE, 0xEE,
                      7, 51, 8, 61, 9, 0xEE, 0xEE, 0xEE};
  // In UYVY, pixel 2's luma is byte 5 and its chroma byte 4 stays 0xEE.
  const Bytes uyvy = {50, 1, 60, 2, 0xEE, 3, 0xEE, 0xEE,
                      50, 4, 60, 5, 0xEE, 6, 0xEE, 0xEE,
                      51, 7, 61, 8, 0xEE, 9, 0xEE, 0xEE};
  const auto planes =
      Runnable<PlanesToPackedFn>({{"scalar", scalar::YuvPlanesToYuy2, 0},
                                  {"mmx", mmx::YuvPlanesToYuy2, CPU_MMX},
                                  {"sse2", sse2::YuvPlanesToYuy2, CPU_SSE2},
                                  {"avx2", avx2::YuvPlanesToYuy2, CPU_AVX2}});
  for (const auto& [name, fn] : planes)
    for (int flip = 0; flip < 2; ++flip) {
      Bytes out(3 * 8, 0xEE);
      fn(&p, out.data(), 8, 3, 3, flip);
      Bytes want = yuy2;
      // Flip reverses the destination rows: rows 0 and 2 exchange their 8 bytes and row 1 stays in
      // place.
      if (flip)
        std::swap_ranges(want.begin(), want.begin() + 8, want.begin() + 16);
      EXPECT_EQ(out, want) << name << " flip " << flip;
    }
  const auto nv12 =
      Runnable<Nv12ToPackedFn>({{"scalar", scalar::Nv12ToUyvy, 0},
                                {"mmx", mmx::Nv12ToUyvy, CPU_MMX},
                                {"sse2", sse2::Nv12ToUyvy, CPU_SSE2},
                                {"avx2", avx2::Nv12ToUyvy, CPU_AVX2}});
  for (const auto& [name, fn] : nv12) {
    Bytes out(3 * 8, 0xEE);
    // The NV12 kernels are checked without flip only.
    fn(&n, out.data(), 8, 3, 3, 0);
    EXPECT_EQ(out, uyvy) << name;
  }
}

TEST(OddSizeTest, I420ToPackedLastRowBesideWholeBlocks) {
  // 40 x 3: the SIMD variants convert the first two rows in blocks, the
  // last row takes chroma row 1 in every column pair.
  const int w = 40;
  // u and v hold two chroma rows of w / 2 samples each, read with a stride of w / 2.
  Bytes y(w * 3), u(w), v(w);
  for (int i = 0; i < w * 3; ++i) y[i] = static_cast<uint8_t>(i);
  for (int i = 0; i < w; ++i) {
    u[i] = static_cast<uint8_t>(100 + i);
    v[i] = static_cast<uint8_t>(200 - i);
  }
  const YuvPlanes p{{y.data(), w}, {u.data(), w / 2}, {v.data(), w / 2}};
  const auto planes =
      Runnable<PlanesToPackedFn>({{"scalar", scalar::YuvPlanesToYuy2, 0},
                                  {"mmx", mmx::YuvPlanesToYuy2, CPU_MMX},
                                  {"sse2", sse2::YuvPlanesToYuy2, CPU_SSE2},
                                  {"avx2", avx2::YuvPlanesToYuy2, CPU_AVX2}});
  for (const auto& [name, fn] : planes) {
    Bytes out(2 * w * 3, 0xEE);
    fn(&p, out.data(), 2 * w, w, 3, 0);
    for (int k = 0; k < w / 2; ++k) {
      // Destination row 2 begins at byte 2 * w * 2, and each column pair takes 4 bytes.
      const uint8_t* q = &out[2 * w * 2 + 4 * k];
      EXPECT_EQ(q[0], y[2 * w + 2 * k]) << name << " pair " << k;
      EXPECT_EQ(q[1], u[w / 2 + k]) << name << " pair " << k;
      EXPECT_EQ(q[2], y[2 * w + 2 * k + 1]) << name << " pair " << k;
      EXPECT_EQ(q[3], v[w / 2 + k]) << name << " pair " << k;
    }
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
  // The fourth byte is 0x5A rather than 0, so a kernel that let it into the result would fail.
  for (int i = 0; i < 2 * kWide; ++i) src.insert(src.end(), {b, g, r, 0x5A});
  for (const auto& [name, fn] : V420(Rgb32ToYuvPlanes)) {
    Bytes y(2 * kWide), u(kWide / 2), v(kWide / 2);
    const YuvPlanes p{
        {y.data(), kWide}, {u.data(), kWide / 2}, {v.data(), kWide / 2}};
    fn(src.data(), 4 * kWide, &p, kWide, 2, 0);
    // strcmp is nonzero for every name except "scalar", so every SIMD variant is held to simdWant.
    const Yuv& want = std::strcmp(name, "scalar") ? simdWant : scalarWant;
    EXPECT_EQ(y, Bytes(2 * kWide, want.y))
        << name << " " << +r << "," << +g << "," << +b;
    EXPECT_EQ(u, Bytes(kWide / 2, want.u)) << name;
    EXPECT_EQ(v, Bytes(kWide / 2, want.v)) << name;
  }
}

// Uniform blocks give sums and averages alike, so one expectation serves scalar and SIMD. White
// and black map to the limited range 235 and 16, with neutral chroma 128.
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
    // The second source row starts at byte 4 * kWide, and its even pixels get green 1. Every 2 x 2
    // block therefore has three such pixels.
    if (x % 2 == 0) src[4 * kWide + x * 4 + 1] = 1;
  }
  for (const auto& [name, fn] : V420(Rgb32ToYuvPlanes)) {
    Bytes y(2 * kWide), u(kWide / 2), v(kWide / 2);
    const YuvPlanes p{
        {y.data(), kWide}, {u.data(), kWide / 2}, {v.data(), kWide / 2}};
    fn(src.data(), 4 * kWide, &p, kWide, 2, 0);
    // Every variant except scalar takes the truncated-average value.
    const int want = std::strcmp(name, "scalar") ? 128 : 127;
    EXPECT_EQ(u, Bytes(kWide / 2, want)) << name;
    EXPECT_EQ(v, Bytes(kWide / 2, want)) << name;
  }
}

// Widening fills low bits with zeros. RG16 white becomes F8, FC, F8, giving Y 231 and chroma 126,
// while RG15 white becomes F8 in all three channels, giving 229 and neutral chroma. The bit 15
// cases expect the same values as 0x7FFF, so the top bit of RG15 must be ignored.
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
      {"mmxext 565",
       mmxext::Rgb16ToYuvPlanes,
       CPU_MMXEXT,
       0xFFFF,
       {231, 126, 126}},
      {"scalar 555", scalar::Rgb15ToYuvPlanes, 0, 0x7FFF, {229, 128, 128}},
      {"scalar 555 bit 15",
       scalar::Rgb15ToYuvPlanes,
       0,
       0xFFFF,
       {229, 128, 128}},
      {"mmxext 555 bit 15",
       mmxext::Rgb15ToYuvPlanes,
       CPU_MMXEXT,
       0xFFFF,
       {229, 128, 128}},
      {"sse2 565", sse2::Rgb16ToYuvPlanes, CPU_SSE2, 0xFFFF, {231, 126, 126}},
      {"sse2 555 bit 15",
       sse2::Rgb15ToYuvPlanes,
       CPU_SSE2,
       0xFFFF,
       {229, 128, 128}},
      {"avx2 565", avx2::Rgb16ToYuvPlanes, CPU_AVX2, 0xFFFF, {231, 126, 126}},
      {"avx2 555 bit 15",
       avx2::Rgb15ToYuvPlanes,
       CPU_AVX2,
       0xFFFF,
       {229, 128, 128}},
  };
  for (const Case& c : cases) {
    if (c.feature && !Have(c.feature)) continue;
    Bytes src;
    for (int i = 0; i < 2 * kWide; ++i)
      src.insert(src.end(), {static_cast<uint8_t>(c.word),
                             static_cast<uint8_t>(c.word >> 8)});
    Bytes y(2 * kWide), u(kWide / 2), v(kWide / 2);
    const YuvPlanes p{
        {y.data(), kWide}, {u.data(), kWide / 2}, {v.data(), kWide / 2}};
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
  // The pair sums are R = 255, G = 255, B = 0, and the shift by 9 halves them as well. So U is
  // (-28560 >> 9) + 128 = -56 + 128 = 72, and V is (4590 >> 9) + 128 = 8 + 128 = 136.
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
    // One row, so each stride is the whole buffer.
    c.fn(c.src->data(), static_cast<int>(c.src->size()), out.data(),
         static_cast<int>(out.size()), kWide, 1, 0);
    EXPECT_EQ(out, *c.want) << c.name;
  }
}

TEST(RgbPinnedTest, FlipReadsTheHighestRowFirstAndLeavesTheOddRow) {
  // Three RG24 rows of two gray pixels 0, 128, 255 (lowest address first):
  // with flip the highest row becomes luma row 0, and the lowest, last in
  // walking order, has no complete block: its luma row stays as it was.
  const uint8_t src[18] = {0,   0,   0,   0,   0,   0,   128, 128, 128,
                           128, 128, 128, 255, 255, 255, 255, 255, 255};
  for (const auto& [name, fn] : V420(Rgb24ToYuvPlanes)) {
    uint8_t y[6], u = 0xEE, v = 0xEE;
    std::memset(y, 0xEE, sizeof y);
    const YuvPlanes p{{y, 2}, {&u, 1}, {&v, 1}};
    // Flip is set with width 2 and height 3. Luma row 0 comes from the 255 row (235) and luma row
    // 1 from the 128 row (126). The 0 row has no partner and writes nothing.
    fn(src, 6, &p, 2, 3, 1);
    EXPECT_EQ(Bytes(y, y + 6), (Bytes{235, 235, 126, 126, 0xEE, 0xEE})) << name;
    EXPECT_EQ(u, 128) << name;
    EXPECT_EQ(v, 128) << name;
  }
}

// RGB to 4:2:0 and to packed 4:2:2 read and write complete blocks only; a
// width of 1 or (4:2:0) a height of 1 writes nothing. GRAY writes every
// pixel.
TEST(OddSizeTest, RgbToYuvWritesCompleteBlocksOnly) {
  // kWide + 1 columns of three rows: the last column and the last row
  // have no complete block. 0xFF marks an unwritten byte: no luma or
  // chroma reaches it.
  const int w = kWide + 1;
  Bytes rgb(4 * w * 3);
  // Multiplying by 7 varies every byte, so a written output byte is unlikely to match 0xFF by
  // chance.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
  struct Size {
    int w, h;
  } sizes[] = {{1, 1}, {1, 4}, {4, 1}, {w, 3}, {3, 2}};
  for (const auto& [name, fn] : V420(Rgb32ToYuvPlanes))
    for (const Size& sz : sizes) {
      // The planes are laid out for the widest size, w x 3. Smaller sizes must leave everything
      // beyond their complete blocks at 0xFF.
      Bytes y(w * 3, 0xFF), u(w, 0xFF), v(w, 0xFF);
      const YuvPlanes p{{y.data(), w}, {u.data(), w / 2}, {v.data(), w / 2}};
      fn(rgb.data(), 4 * w, &p, sz.w, sz.h, 0);
      for (int r = 0; r < 3; ++r)
        for (int x = 0; x < w; ++x) {
          // Rounding the height and width down to even bounds the block region. For 33 x 3 that is
          // rows 0 and 1 and columns 0 to 31; for 4 x 1 it is nothing.
          const bool inBlock = r < (sz.h & ~1) && x < (sz.w & ~1);
          EXPECT_EQ(y[w * r + x] != 0xFF, inBlock)
              << name << " " << sz.w << "x" << sz.h << " luma " << r << ","
              << x;
        }
      // Chroma samples written per row: w / 2 when there are at least two rows, otherwise none.
      // That gives 16 for 33 x 3, 1 for 3 x 2 and 0 for 4 x 1 and 1 x 4.
      const int blocks = (sz.h >> 1) ? sz.w >> 1 : 0;
      for (int x = 0; x < w / 2; ++x)
        EXPECT_EQ(u[x] != 0xFF, x < blocks) << name << " U " << x;
    }
  const auto packed =
      Runnable<PackedToPackedFn>({{"scalar", scalar::Rgb32ToYuy2, 0},
                                  {"sse2", sse2::Rgb32ToYuy2, CPU_SSE2},
                                  {"avx2", avx2::Rgb32ToYuy2, CPU_AVX2}});
  for (const auto& [name, fn] : packed)
    for (int width : {1, 3, w}) {
      // One packed row. Widths 1, 3 and 33 should write 0, 4 and 64 bytes of the 70.
      Bytes out(2 * w + 4, 0xFF);
      fn(rgb.data(), 4 * w, out.data(), 2 * w + 4, width, 1, 0);
      for (int i = 0; i < 2 * w + 4; ++i)
        EXPECT_EQ(out[i] != 0xFF, i < 4 * (width / 2))
            << name << " width " << width << " byte " << i;
    }
  const auto gray =
      Runnable<PackedToPackedFn>({{"scalar", scalar::Rgb32ToGray, 0},
                                  {"mmx", mmx::Rgb32ToGray, CPU_MMX},
                                  {"sse2", sse2::Rgb32ToGray, CPU_SSE2},
                                  {"avx2", avx2::Rgb32ToGray, CPU_AVX2}});
  for (const auto& [name, fn] : gray) {
    Bytes out(3, 0xFF);
    // One pixel wide with a destination stride of 1: every row gets its gray byte even though no
    // pair exists.
    fn(rgb.data(), 4 * w, out.data(), 1, 1, 3, 0);
    for (int r = 0; r < 3; ++r) EXPECT_NE(out[r], 0xFF) << name << " row " << r;
  }
}

// ---- RGB among RGB ----

// The variants of an RGB among RGB slot that run here; the slot groups of
// kernels.h.
#define RGB_BYTES_VARIANTS(NAME)                           \
  Runnable<PackedToPackedFn>({{"scalar", scalar::NAME, 0}, \
                              {"mmx", mmx::NAME, CPU_MMX}, \
                              {"mmxext", mmxext::NAME, CPU_MMXEXT}})
#define RGB_WORDS_VARIANTS(NAME)                           \
  Runnable<PackedToPackedFn>({{"scalar", scalar::NAME, 0}, \
                              {"mmx", mmx::NAME, CPU_MMX}, \
                              {"sse2", sse2::NAME, CPU_SSE2}})
// RG32 to RG16 and RG15 have vector variants up to AVX2; the other macros stop at MMXEXT or SSE2.
#define RGB32_TO_WORDS_VARIANTS(NAME)                               \
  Runnable<PackedToPackedFn>({{"scalar", scalar::NAME, 0},          \
                              {"mmx", mmx::NAME, CPU_MMX},          \
                              {"mmxext", mmxext::NAME, CPU_MMXEXT}, \
                              {"sse2", sse2::NAME, CPU_SSE2},       \
                              {"avx2", avx2::NAME, CPU_AVX2}})
// RG32 to RG24 has the vector variants too (RG32_TO_WORDS' set).
#define RGB32_TO_RGB24_VARIANTS() RGB32_TO_WORDS_VARIANTS(Rgb32ToRgb24)

using PackedVariants = std::vector<std::pair<const char*, PackedToPackedFn>>;

// Little-endian: low byte first.
Bytes Word(uint16_t w) {
  return {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)};
}

// Narrowing keeps each channel's top bits. For RG24 (B 0x10, G 0x84, R 0xF8), RG16 gets 31 << 11 |
// 33 << 5 | 2 = 0xFC22. For RG15 0xFFFF, green 31 widens to 62, giving 0xFFDF with bit 15 dropped.
// The low-bits cases lie below every kept field and give 0.
TEST(RgbRgbPinnedTest, WideningFillsZerosAndNarrowingTruncates) {
  struct Case {
    const char* what;
    PackedVariants variants;
    Bytes pixel, want;
  } cases[] = {
      {"RG16 white to RG32",
       RGB_WORDS_VARIANTS(Rgb16ToRgb32),
       Word(0xFFFF),
       {0xF8, 0xFC, 0xF8, 0x00}},
      {"RG16 white to RG24",
       RGB_BYTES_VARIANTS(Rgb16ToRgb24),
       Word(0xFFFF),
       {0xF8, 0xFC, 0xF8}},
      {"RG15 white to RG32",
       RGB_WORDS_VARIANTS(Rgb15ToRgb32),
       Word(0x7FFF),
       {0xF8, 0xF8, 0xF8, 0x00}},
      {"RG15 bit 15 to RG24",
       RGB_BYTES_VARIANTS(Rgb15ToRgb24),
       Word(0x8000),
       {0x00, 0x00, 0x00}},
      {"RG32 white to RG16",
       RGB32_TO_WORDS_VARIANTS(Rgb32ToRgb16),
       {0xFF, 0xFF, 0xFF, 0x12},
       Word(0xFFFF)},
      {"RG32 white to RG15",
       RGB32_TO_WORDS_VARIANTS(Rgb32ToRgb15),
       {0xFF, 0xFF, 0xFF, 0x12},
       Word(0x7FFF)},
      {"RG32 white to RG24",
       RGB32_TO_RGB24_VARIANTS(),
       {0xFF, 0xFF, 0xFF, 0x12},
       {0xFF, 0xFF, 0xFF}},
      {"RG32 low bits to RG16",
       RGB32_TO_WORDS_VARIANTS(Rgb32ToRgb16),
       {0x07, 0x03, 0x07, 0xFF},
       Word(0x0000)},
      {"RG32 low bits to RG15",
       RGB32_TO_WORDS_VARIANTS(Rgb32ToRgb15),
       {0x07, 0x03, 0x07, 0xFF},
       Word(0x0000)},
      {"RG24 to RG16",
       RGB_BYTES_VARIANTS(Rgb24ToRgb16),
       {0x10, 0x84, 0xF8},
       Word(0xFC22)},
      {"RG24 to RG15",
       RGB_BYTES_VARIANTS(Rgb24ToRgb15),
       {0x10, 0x84, 0xF8},
       Word(0x7E02)},
      {"RG15 0xFFFF to RG16", RGB_WORDS_VARIANTS(Rgb15ToRgb16), Word(0xFFFF),
       Word(0xFFDF)},
      {"RG16 0xFFFF to RG15", RGB_WORDS_VARIANTS(Rgb16ToRgb15), Word(0xFFFF),
       Word(0x7FFF)},
      {"RG24 to RG32 clears X",
       RGB_BYTES_VARIANTS(Rgb24ToRgb32),
       {0x01, 0x02, 0x03},
       {0x01, 0x02, 0x03, 0x00}},
  };
  for (const Case& c : cases)
    for (const auto& [name, fn] : c.variants) {
      // 40 pixels: the whole blocks of every variant and a remainder.
      const int w = 40;
      // One row of 40 identical pixels. A variant that mishandles its remainder shows up as 0xEE
      // or a wrong pixel near the end.
      const Bytes src = Tile(c.pixel, w);
      Bytes out(c.want.size() * w, 0xEE);
      fn(src.data(), static_cast<int>(src.size()), out.data(),
         static_cast<int>(out.size()), w, 1, 0);
      EXPECT_EQ(out, Tile(c.want, w)) << c.what << ", " << name;
    }
}

TEST(RgbRgbPinnedTest, SevenPixelsAndFlip) {
  // Width 7 converts all 7 pixels of every row; with flip source row 2 lands
  // in destination row 0.
  Bytes src;
  for (int r = 0; r < 3; ++r)
    for (int x = 0; x < 7; ++x)
      src.insert(src.end(), {static_cast<uint8_t>(10 * r + x), 0x80, 0x40});
  for (const auto& [name, fn] : RGB_BYTES_VARIANTS(Rgb24ToRgb32)) {
    Bytes out(3 * 7 * 4, 0xEE);
    // The strides are exactly 7 pixels in RG24 (21 bytes) and RG32 (28 bytes).
    fn(src.data(), 21, out.data(), 28, 7, 3, 1);
    for (int r = 0; r < 3; ++r)
      for (int x = 0; x < 7; ++x) {
        const uint8_t* p = &out[r * 28 + 4 * x];
        EXPECT_EQ(
            Bytes(p, p + 4),
            (Bytes{static_cast<uint8_t>(10 * (2 - r) + x), 0x80, 0x40, 0}))
            << name << " row " << r << " pixel " << x;
      }
  }
}

// ---- YUV to RGB ----

#define PLANES_TO_RGB_VARIANTS(NAME)                                \
  Runnable<PlanesToPackedFn>({{"scalar", scalar::NAME, 0},          \
                              {"mmx", mmx::NAME, CPU_MMX},          \
                              {"mmxext", mmxext::NAME, CPU_MMXEXT}, \
                              {"3dnow", amd3dnow::NAME, CPU_3DNOW}})
// RG32 has SSE2 and AVX2 variants beyond the four that the other RGB slots share.
#define PLANES_TO_RGB32_VARIANTS()                       \
  Runnable<PlanesToPackedFn>(                            \
      {{"scalar", scalar::YuvPlanesToRgb32, 0},          \
       {"mmx", mmx::YuvPlanesToRgb32, CPU_MMX},          \
       {"mmxext", mmxext::YuvPlanesToRgb32, CPU_MMXEXT}, \
       {"3dnow", amd3dnow::YuvPlanesToRgb32, CPU_3DNOW}, \
       {"sse2", sse2::YuvPlanesToRgb32, CPU_SSE2},       \
       {"avx2", avx2::YuvPlanesToRgb32, CPU_AVX2}})

struct Rgb {
  int r, g, b;
};

// The pixel as each destination layout stores it.
Bytes InLayout(const Rgb& c, int layout) {
  // The word layouts keep the top 5 or 6 bits of each channel, as the narrowing kernels do. Any
  // layout value other than 32, 24 or 16 is treated as RG15.
  switch (layout) {
    case 32: return {uint8_t(c.b), uint8_t(c.g), uint8_t(c.r), 0};
    case 24: return {uint8_t(c.b), uint8_t(c.g), uint8_t(c.r)};
    case 16:
      return Word(
          static_cast<uint16_t>((c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3));
    default:
      return Word(
          static_cast<uint16_t>((c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3));
  }
}

// A kWide x 2 picture of one (Y, U, V) through every variant of every 4:2:0
// slot, and a 16 x 1 one through the packed kernels.
void ExpectYuv(int y, int u, int v, const Rgb& want) {
  const Bytes luma(2 * kWide, uint8_t(y)), cu(kWide / 2, uint8_t(u)),
      cv(kWide / 2, uint8_t(v));
  const YuvPlanes p{{const_cast<uint8_t*>(luma.data()), kWide},
                    {const_cast<uint8_t*>(cu.data()), kWide / 2},
                    {const_cast<uint8_t*>(cv.data()), kWide / 2}};
  const struct {
    int layout;
    std::vector<std::pair<const char*, PlanesToPackedFn>> variants;
  } slots[] = {{32, PLANES_TO_RGB32_VARIANTS()},
               {24, PLANES_TO_RGB_VARIANTS(YuvPlanesToRgb24)},
               {16, PLANES_TO_RGB_VARIANTS(YuvPlanesToRgb16)},
               {15, PLANES_TO_RGB_VARIANTS(YuvPlanesToRgb15)}};
  for (const auto& slot : slots) {
    const Bytes px = InLayout(want, slot.layout);
    for (const auto& [name, fn] : slot.variants) {
      Bytes out(px.size() * 2 * kWide, 0xEE);
      // The destination stride is one row of kWide pixels in the slot's layout.
      fn(&p, out.data(), static_cast<int>(px.size()) * kWide, kWide, 2, 0);
      EXPECT_EQ(out, Tile(px, 2 * kWide))
          << name << " RG" << slot.layout << " from " << y << ", " << u << ", "
          << v;
    }
  }
  // One row of 16 pixels in 32 bytes, the packed source stride used below.
  const Bytes yuy2 = Tile({uint8_t(y), uint8_t(u), uint8_t(y), uint8_t(v)}, 8);
  const Bytes uyvy = Tile({uint8_t(u), uint8_t(y), uint8_t(v), uint8_t(y)}, 8);
  const struct {
    const char* name;
    PackedToPackedFn fn;
    const Bytes* src;
    int layout;
  } packed[] = {{"YUY2 to RG32", scalar::Yuy2ToRgb32, &yuy2, 32},
                {"YUY2 to RG24", scalar::Yuy2ToRgb24, &yuy2, 24},
                {"UYVY to RG32", scalar::UyvyToRgb32, &uyvy, 32},
                {"UYVY to RG24", scalar::UyvyToRgb24, &uyvy, 24}};
  for (const auto& k : packed) {
    const Bytes px = InLayout(want, k.layout);
    Bytes out(px.size() * 16, 0xEE);
    k.fn(k.src->data(), 32, out.data(), static_cast<int>(out.size()), 16, 1, 0);
    EXPECT_EQ(out, Tile(px, 16))
        << k.name << " from " << y << ", " << u << ", " << v;
  }
}

// Expected values for the limited-range inputs. Results past 255 saturate rather than wrap, as the
// blue case shows.
TEST(YuvRgbPinnedTest, PinnedColours) {
  struct Case {
    int y, u, v;
    Rgb want;
  } cases[] = {
      {235, 128, 128, {253, 253, 253}},  // not 255
      {16, 128, 128, {0, 0, 0}},
      {255, 128, 128, {255, 255, 255}},
      {126, 128, 128, {127, 127, 127}},
      {128, 128, 128, {129, 129, 129}},
      {81, 90, 239, {252, 0, 0}},
      {144, 54, 34, {0, 253, 0}},
      {40, 239, 110, {0, 0, 251}},
      // 74 (255 - 16) + 129 (255 - 128) = 34069 does not fit 16 bits: the
      // blue sum must saturate, not wrap to a dark value.
      {255, 255, 128, {255, 226, 255}},
      {238, 255, 0, {52, 255, 255}},
  };
  for (const Case& c : cases) ExpectYuv(c.y, c.u, c.v, c.want);
}

// 253 and 252 still fill every kept bit. For example, 253 >> 3 = 31 and 253 >> 2 = 63, so neutral
// white packs to all ones.
TEST(YuvRgbPinnedTest, NeutralWhitePacksToFullWords) {
  EXPECT_EQ(InLayout({253, 253, 253}, 16), Word(0xFFFF));
  EXPECT_EQ(InLayout({253, 253, 253}, 15), Word(0x7FFF));
  EXPECT_EQ(InLayout({252, 0, 0}, 16), Word(0xF800));
  EXPECT_EQ(InLayout({252, 0, 0}, 15), Word(0x7C00));
}

TEST(YuvRgbPinnedTest, FlipOddSizesAndNarrowRegions) {
  // 3 rows of luma 16, 128, 235 (chroma neutral), 3 pixels wide: with flip
  // source row 0 lands in the highest RGB row, and the odd last row (the
  // lowest) and the odd last column stay unwritten.
  const uint8_t luma[9] = {16, 16, 16, 128, 128, 128, 235, 235, 235};
  const uint8_t chroma[2] = {128, 128};
  const YuvPlanes p{{const_cast<uint8_t*>(luma), 3},
                    {const_cast<uint8_t*>(chroma), 2},
                    {const_cast<uint8_t*>(chroma), 2}};
  for (const auto& [name, fn] : PLANES_TO_RGB_VARIANTS(YuvPlanesToRgb24)) {
    Bytes out(3 * 9, 0xEE);
    // Destination stride 9 is 3 RGB24 pixels. With flip, source row 0 (luma 16, black) lands in
    // row 2 and row 1 (128 gives 129) stays in row 1. The unpaired source row 2 leaves row 0
    // unwritten, and column 2 stays unwritten throughout.
    fn(&p, out.data(), 9, 3, 3, 1);
    const Bytes e(3, 0xEE), black(3, 0), mid(3, 129);
    Bytes want;
    for (const Bytes* px : {&e, &e, &e, &mid, &mid, &e, &black, &black, &e})
      want.insert(want.end(), px->begin(), px->end());
    EXPECT_EQ(out, want) << name;
    // One pixel wide or one row high: nothing.
    Bytes none(3 * 9, 0xEE);
    // Width 1 leaves no column pair and height 1 no row pair, so neither call writes anything.
    fn(&p, none.data(), 9, 1, 3, 0);
    fn(&p, none.data(), 9, 3, 1, 0);
    EXPECT_EQ(none, Bytes(27, 0xEE)) << name;
  }
  Bytes none(16, 0xEE);
  const uint8_t yuy2[4] = {128, 128, 128, 128};
  // A single packed pixel has no partner, so the scalar kernel writes nothing into the 16 bytes.
  scalar::Yuy2ToRgb32(yuy2, 4, none.data(), 16, 1, 1, 0);
  EXPECT_EQ(none, Bytes(16, 0xEE));
}

}  // namespace
