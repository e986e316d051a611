// Feature decoding, the environment override, slot selection for arbitrary
// feature words, and the copy paths.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "converter/cpu_features.h"
#include "converter/kernel_slots.h"
#include "converter/kernels.h"
#include "converter/plane_copy.h"
#include "variant_check.h"

namespace {

using namespace colorconv;

constexpr uint32_t kEdxMmx = 1u << 23, kEdxSse = 1u << 25, kEdxSse2 = 1u << 26;
constexpr uint32_t kExtMmxExt = 1u << 22, kExt3DNow = 1u << 31;

TEST(CpuFeaturesTest, DecodesCpuidWords) {
  struct Case {
    uint32_t edx1, maxExt, edxExt, want;
  } cases[] = {
      {0, 0, 0, 0},
      {kEdxMmx | kEdxSse | kEdxSse2, 0x80000008u, 0, 15},
      {kEdxSse, 0, 0, 6},  // SSE alone brings the MMX extensions
      {kEdxMmx, 0x80000001u, kExtMmxExt | kExt3DNow, 19},
      {kEdxMmx, 0x80000001u, kExt3DNow, 17},
      // Extended leaf not offered: its EDX does not count.
      {kEdxMmx, 0x80000000u, kExtMmxExt | kExt3DNow, 1},
      // Other bits never leak into the word.
      {~(kEdxMmx | kEdxSse | kEdxSse2), 0x80000001u,
       ~(kExtMmxExt | kExt3DNow), 0},
      {0xFFFFFFFFu, 0x80000001u, 0xFFFFFFFFu, 31},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecodeCpuFeatures(c.edx1, c.maxExt, c.edxExt), c.want)
        << std::hex << c.edx1 << " " << c.maxExt << " " << c.edxExt;
}

TEST(CpuFeaturesTest, EnvironmentOnlyRemovesFeatures) {
  struct Case {
    uint32_t word;
    const char* text;
    uint32_t want;
  } cases[] = {
      {31, nullptr, 31},
      {31, "", 31},
      {31, "all", 0},
      {31, "sse2", 23},
      {31, "SSE", 19},
      {31, "mmx", 12},  // MMXEXT and 3DNow! build on MMX
      {31, "3dnow, mmxext", 13},
      {31, "bogus,avx512", 31},
      {1, "sse2", 1},
      {0, "mmx", 0},  // never adds
      {6, "mmx", 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RemoveCpuFeatures(c.word, c.text), c.want)
        << (c.text ? c.text : "(null)");
}

TEST(CpuFeaturesTest, CachedWordIsTheDetectedOneLessTheEnvironment) {
  EXPECT_EQ(GetCpuFeatureFlags(),
            RemoveCpuFeatures(DetectCpuFeatures(), std::getenv(kCpuDisableEnv)));
  EXPECT_EQ(&GetCpuFeatureFlags(), &GetCpuFeatureFlags());
}

// ---- slot selection ----
//
// Which variant each slot holds for a feature word, written out by hand:
// first every slot with the variants it has, then for each feature word the
// variant each family of slots must end with. A slot filled from the wrong
// family, the wrong feature or in the wrong order fails here.

enum Variant { kScalar, kMmx, k3DNow, kMmxExt, kSse2, kVariants };
const char* const kVariantNames[kVariants] = {"scalar", "MMX", "3DNow!",
                                              "MMXEXT", "SSE2"};

// The slots grouped by the variants they have.
enum Family {
  kYuy2To420,    // every variant
  kUyvyTo420,    // no SSE2
  kToPacked,     // scalar and MMX
  kPackedRows,   // scalar, MMX, SSE2
  kRgbTo420,     // RGB to 4:2:0 and GRAY: no SSE2
  kRgbToPacked,  // scalar only
  kFamilies
};

template <typename Fn>
const void* Addr(Fn fn) {
  return reinterpret_cast<const void*>(fn);
}

struct YuvSlot {
  Family family;
  const char* name;
  const void* (*read)(const YuvToYuvSlots&);
  const void* variants[kVariants];  // null where the slot has none
};

struct RgbSlot {
  Family family;
  const char* name;
  const void* (*read)(const RgbToYuvSlots&);
  const void* variants[kVariants];
};

const YuvSlot kYuvSlots[] = {
    {kYuy2To420, "Yuy2ToYuvPlanes",
     [](const YuvToYuvSlots& s) { return Addr(s.Yuy2ToYuvPlanes); },
     {Addr(scalar::Yuy2ToYuvPlanes), Addr(mmx::Yuy2ToYuvPlanes),
      Addr(amd3dnow::Yuy2ToYuvPlanes), Addr(mmxext::Yuy2ToYuvPlanes),
      Addr(sse2::Yuy2ToYuvPlanes)}},
    {kYuy2To420, "YvyuToYuvPlanes",
     [](const YuvToYuvSlots& s) { return Addr(s.YvyuToYuvPlanes); },
     {Addr(scalar::YvyuToYuvPlanes), Addr(mmx::YvyuToYuvPlanes),
      Addr(amd3dnow::YvyuToYuvPlanes), Addr(mmxext::YvyuToYuvPlanes),
      Addr(sse2::YvyuToYuvPlanes)}},
    {kYuy2To420, "Yuy2ToNv12",
     [](const YuvToYuvSlots& s) { return Addr(s.Yuy2ToNv12); },
     {Addr(scalar::Yuy2ToNv12), Addr(mmx::Yuy2ToNv12),
      Addr(amd3dnow::Yuy2ToNv12), Addr(mmxext::Yuy2ToNv12),
      Addr(sse2::Yuy2ToNv12)}},
    {kUyvyTo420, "UyvyToYuvPlanes",
     [](const YuvToYuvSlots& s) { return Addr(s.UyvyToYuvPlanes); },
     {Addr(scalar::UyvyToYuvPlanes), Addr(mmx::UyvyToYuvPlanes),
      Addr(amd3dnow::UyvyToYuvPlanes), Addr(mmxext::UyvyToYuvPlanes),
      nullptr}},
    {kUyvyTo420, "VyuyToYuvPlanes",
     [](const YuvToYuvSlots& s) { return Addr(s.VyuyToYuvPlanes); },
     {Addr(scalar::VyuyToYuvPlanes), Addr(mmx::VyuyToYuvPlanes),
      Addr(amd3dnow::VyuyToYuvPlanes), Addr(mmxext::VyuyToYuvPlanes),
      nullptr}},
    {kUyvyTo420, "UyvyToNv12",
     [](const YuvToYuvSlots& s) { return Addr(s.UyvyToNv12); },
     {Addr(scalar::UyvyToNv12), Addr(mmx::UyvyToNv12),
      Addr(amd3dnow::UyvyToNv12), Addr(mmxext::UyvyToNv12), nullptr}},
    {kToPacked, "YuvPlanesToYuy2",
     [](const YuvToYuvSlots& s) { return Addr(s.YuvPlanesToYuy2); },
     {Addr(scalar::YuvPlanesToYuy2), Addr(mmx::YuvPlanesToYuy2), nullptr,
      nullptr, nullptr}},
    {kToPacked, "YuvPlanesToYvyu",
     [](const YuvToYuvSlots& s) { return Addr(s.YuvPlanesToYvyu); },
     {Addr(scalar::YuvPlanesToYvyu), Addr(mmx::YuvPlanesToYvyu), nullptr,
      nullptr, nullptr}},
    {kToPacked, "YuvPlanesToUyvy",
     [](const YuvToYuvSlots& s) { return Addr(s.YuvPlanesToUyvy); },
     {Addr(scalar::YuvPlanesToUyvy), Addr(mmx::YuvPlanesToUyvy), nullptr,
      nullptr, nullptr}},
    {kToPacked, "YuvPlanesToVyuy",
     [](const YuvToYuvSlots& s) { return Addr(s.YuvPlanesToVyuy); },
     {Addr(scalar::YuvPlanesToVyuy), Addr(mmx::YuvPlanesToVyuy), nullptr,
      nullptr, nullptr}},
    {kToPacked, "Nv12ToYuy2",
     [](const YuvToYuvSlots& s) { return Addr(s.Nv12ToYuy2); },
     {Addr(scalar::Nv12ToYuy2), Addr(mmx::Nv12ToYuy2), nullptr, nullptr,
      nullptr}},
    {kToPacked, "Nv12ToUyvy",
     [](const YuvToYuvSlots& s) { return Addr(s.Nv12ToUyvy); },
     {Addr(scalar::Nv12ToUyvy), Addr(mmx::Nv12ToUyvy), nullptr, nullptr,
      nullptr}},
    {kPackedRows, "Yuy2ToGray",
     [](const YuvToYuvSlots& s) { return Addr(s.Yuy2ToGray); },
     {Addr(scalar::Yuy2ToGray), Addr(mmx::Yuy2ToGray), nullptr, nullptr,
      Addr(sse2::Yuy2ToGray)}},
    {kPackedRows, "UyvyToGray",
     [](const YuvToYuvSlots& s) { return Addr(s.UyvyToGray); },
     {Addr(scalar::UyvyToGray), Addr(mmx::UyvyToGray), nullptr, nullptr,
      Addr(sse2::UyvyToGray)}},
    {kPackedRows, "SwapYuy2Uyvy",
     [](const YuvToYuvSlots& s) { return Addr(s.SwapYuy2Uyvy); },
     {Addr(scalar::SwapYuy2Uyvy), Addr(mmx::SwapYuy2Uyvy), nullptr, nullptr,
      Addr(sse2::SwapYuy2Uyvy)}},
};

const RgbSlot kRgbSlots[] = {
    {kRgbTo420, "Rgb32ToYuvPlanes",
     [](const RgbToYuvSlots& s) { return Addr(s.Rgb32ToYuvPlanes); },
     {Addr(scalar::Rgb32ToYuvPlanes), Addr(mmx::Rgb32ToYuvPlanes),
      Addr(amd3dnow::Rgb32ToYuvPlanes), Addr(mmxext::Rgb32ToYuvPlanes),
      nullptr}},
    {kRgbTo420, "Rgb24ToYuvPlanes",
     [](const RgbToYuvSlots& s) { return Addr(s.Rgb24ToYuvPlanes); },
     {Addr(scalar::Rgb24ToYuvPlanes), Addr(mmx::Rgb24ToYuvPlanes),
      Addr(amd3dnow::Rgb24ToYuvPlanes), Addr(mmxext::Rgb24ToYuvPlanes),
      nullptr}},
    {kRgbTo420, "Rgb16ToYuvPlanes",
     [](const RgbToYuvSlots& s) { return Addr(s.Rgb16ToYuvPlanes); },
     {Addr(scalar::Rgb16ToYuvPlanes), Addr(mmx::Rgb16ToYuvPlanes),
      Addr(amd3dnow::Rgb16ToYuvPlanes), Addr(mmxext::Rgb16ToYuvPlanes),
      nullptr}},
    {kRgbTo420, "Rgb15ToYuvPlanes",
     [](const RgbToYuvSlots& s) { return Addr(s.Rgb15ToYuvPlanes); },
     {Addr(scalar::Rgb15ToYuvPlanes), Addr(mmx::Rgb15ToYuvPlanes),
      Addr(amd3dnow::Rgb15ToYuvPlanes), Addr(mmxext::Rgb15ToYuvPlanes),
      nullptr}},
    {kRgbTo420, "Rgb32ToGray",
     [](const RgbToYuvSlots& s) { return Addr(s.Rgb32ToGray); },
     {Addr(scalar::Rgb32ToGray), Addr(mmx::Rgb32ToGray),
      Addr(amd3dnow::Rgb32ToGray), Addr(mmxext::Rgb32ToGray), nullptr}},
    {kRgbTo420, "Rgb24ToGray",
     [](const RgbToYuvSlots& s) { return Addr(s.Rgb24ToGray); },
     {Addr(scalar::Rgb24ToGray), Addr(mmx::Rgb24ToGray),
      Addr(amd3dnow::Rgb24ToGray), Addr(mmxext::Rgb24ToGray), nullptr}},
    {kRgbTo420, "Rgb16ToGray",
     [](const RgbToYuvSlots& s) { return Addr(s.Rgb16ToGray); },
     {Addr(scalar::Rgb16ToGray), Addr(mmx::Rgb16ToGray),
      Addr(amd3dnow::Rgb16ToGray), Addr(mmxext::Rgb16ToGray), nullptr}},
    {kRgbTo420, "Rgb15ToGray",
     [](const RgbToYuvSlots& s) { return Addr(s.Rgb15ToGray); },
     {Addr(scalar::Rgb15ToGray), Addr(mmx::Rgb15ToGray),
      Addr(amd3dnow::Rgb15ToGray), Addr(mmxext::Rgb15ToGray), nullptr}},
    {kRgbToPacked, "Rgb32ToYuy2",
     [](const RgbToYuvSlots& s) { return Addr(s.Rgb32ToYuy2); },
     {Addr(scalar::Rgb32ToYuy2), nullptr, nullptr, nullptr, nullptr}},
    {kRgbToPacked, "Rgb24ToYuy2",
     [](const RgbToYuvSlots& s) { return Addr(s.Rgb24ToYuy2); },
     {Addr(scalar::Rgb24ToYuy2), nullptr, nullptr, nullptr, nullptr}},
    {kRgbToPacked, "Rgb32ToUyvy",
     [](const RgbToYuvSlots& s) { return Addr(s.Rgb32ToUyvy); },
     {Addr(scalar::Rgb32ToUyvy), nullptr, nullptr, nullptr, nullptr}},
    {kRgbToPacked, "Rgb24ToUyvy",
     [](const RgbToYuvSlots& s) { return Addr(s.Rgb24ToUyvy); },
     {Addr(scalar::Rgb24ToUyvy), nullptr, nullptr, nullptr, nullptr}},
};

// For each feature word, the variant every slot of a family ends with.
// YUV to YUV: the last present of MMX, 3DNow!, MMXEXT, SSE2 that the slot
// has; RGB to YUV: the first present of MMXEXT, 3DNow!, MMX.
struct SelectionCase {
  const char* cpu;
  uint32_t word;
  Variant expected[kFamilies];  // in Family order
};

const SelectionCase kSelectionCases[] = {
    // Yuy2To420 UyvyTo420 ToPacked PackedRows RgbTo420 RgbToPacked
    {"no features", 0,
     {kScalar, kScalar, kScalar, kScalar, kScalar, kScalar}},
    {"MMX only (Pentium MMX)", CPU_MMX,
     {kMmx, kMmx, kMmx, kMmx, kMmx, kScalar}},
    {"MMX and 3DNow! (K6-2)", CPU_MMX | CPU_3DNOW,
     {k3DNow, k3DNow, kMmx, kMmx, k3DNow, kScalar}},
    {"MMX, AMD extensions, 3DNow! (Athlon)", CPU_MMX | CPU_MMXEXT | CPU_3DNOW,
     {kMmxExt, kMmxExt, kMmx, kMmx, kMmxExt, kScalar}},
    {"MMX, SSE, SSE2 (Pentium 4)", CPU_MMX | CPU_MMXEXT | CPU_SSE | CPU_SSE2,
     {kSse2, kMmxExt, kMmx, kSse2, kMmxExt, kScalar}},
    {"every feature (Athlon 64)", 31,
     {kSse2, kMmxExt, kMmx, kSse2, kMmxExt, kScalar}},
    // Words only the environment override can leave.
    {"SSE alone, with its MMX extensions", CPU_MMXEXT | CPU_SSE,
     {kMmxExt, kMmxExt, kScalar, kScalar, kMmxExt, kScalar}},
    {"MMX extensions alone", CPU_MMXEXT,
     {kMmxExt, kMmxExt, kScalar, kScalar, kMmxExt, kScalar}},
    {"SSE2 alone", CPU_SSE2,
     {kSse2, kScalar, kScalar, kSse2, kScalar, kScalar}},
    {"SSE and SSE2 without MMX", CPU_SSE | CPU_SSE2,
     {kSse2, kScalar, kScalar, kSse2, kScalar, kScalar}},
    {"MMX and SSE2 without the extensions", CPU_MMX | CPU_SSE2,
     {kSse2, kMmx, kMmx, kSse2, kMmx, kScalar}},
    {"3DNow! alone", CPU_3DNOW,
     {k3DNow, k3DNow, kScalar, kScalar, k3DNow, kScalar}},
};

template <typename Slot, typename Slots>
void ExpectSlots(const SelectionCase& c, const Slot& slot, const Slots& filled) {
  const Variant want = c.expected[slot.family];
  const void* expected = slot.variants[want];
  ASSERT_NE(expected, nullptr)
      << "bad table: " << slot.name << " has no " << kVariantNames[want];
  const void* held = slot.read(filled);
  if (held == expected) return;
  const char* heldName = "an unknown function";
  for (int v = 0; v < kVariants; ++v) {
    if (slot.variants[v] == held) heldName = kVariantNames[v];
  }
  ADD_FAILURE() << c.cpu << " (word " << c.word << "): " << slot.name
                << " holds " << heldName << ", expected "
                << kVariantNames[want];
}

TEST(SlotSelectionTest, EachFeatureWordGivesEachSlotItsVariant) {
  for (const SelectionCase& c : kSelectionCases) {
    YuvToYuvSlots yuv{};
    FillYuvToYuvSlots(c.word, &yuv);
    for (const YuvSlot& slot : kYuvSlots) ExpectSlots(c, slot, yuv);
    RgbToYuvSlots rgb{};
    FillRgbToYuvSlots(c.word, &rgb);
    for (const RgbSlot& slot : kRgbSlots) ExpectSlots(c, slot, rgb);
  }
}

// Every slot of both structures (one pointer each) has its row above, so a
// slot added later without a row here is noticed.
TEST(SlotSelectionTest, TheTableCoversEverySlot) {
  EXPECT_EQ(sizeof(kYuvSlots) / sizeof(kYuvSlots[0]) * sizeof(void*),
            sizeof(YuvToYuvSlots));
  EXPECT_EQ(sizeof(kRgbSlots) / sizeof(kRgbSlots[0]) * sizeof(void*),
            sizeof(RgbToYuvSlots));
}

TEST(SlotSelectionTest, ProcessSlotsFollowTheCachedWord) {
  EnsureKernelSelection();
  YuvToYuvSlots yuv{};
  FillYuvToYuvSlots(GetCpuFeatureFlags(), &yuv);
  EXPECT_EQ(std::memcmp(&yuv, &g_yuvToYuvSlots, sizeof yuv), 0);
  RgbToYuvSlots rgb{};
  FillRgbToYuvSlots(GetCpuFeatureFlags(), &rgb);
  EXPECT_EQ(std::memcmp(&rgb, &g_rgbToYuvSlots, sizeof rgb), 0);
}

TEST(PlaneCopyTest, BlockCopyPathFollowsSizeAlignmentAndFeatures) {
  alignas(16) static uint8_t a[256], b[256];
  struct Case {
    uint32_t features;
    const void* dst;
    const void* src;
    uint32_t n;
    CopyPath want;
  } cases[] = {
      {CPU_MMX | CPU_SSE, a, b, 127, CopyPath::kMmx64},
      {CPU_MMX | CPU_SSE, a, b, 128, CopyPath::kSse128},
      {CPU_MMX | CPU_SSE, a, b + 1, 128, CopyPath::kMmx64},
      {CPU_MMX | CPU_SSE, a + 8, b, 200, CopyPath::kMmx64},
      {CPU_MMX, a, b, 63, CopyPath::kLibrary},
      {CPU_SSE, a, b + 1, 200, CopyPath::kLibrary},
      {0, a, b, 256, CopyPath::kLibrary},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseCopyPath(c.features, c.dst, c.src, c.n), c.want) << c.n;
}

TEST(PlaneCopyTest, CopiesEveryByteAtEverySizeAndOffset) {
  std::vector<uint8_t> src(600), dst(600);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + 1);
  for (uint32_t n : {0u, 1u, 63u, 64u, 65u, 127u, 128u, 129u, 300u, 513u})
    for (int so = 0; so < 3; ++so)
      for (int dOff = 0; dOff < 3; ++dOff) {
        std::fill(dst.begin(), dst.end(), 0xEE);
        CopyBlock(dst.data() + 16 * dOff, src.data() + 16 * so + so, n);
        for (uint32_t i = 0; i < n; ++i) {
          ASSERT_EQ(dst[16 * dOff + i], src[16 * so + so + i]) << n;
        }
        if (16 * dOff + n < dst.size()) {
          EXPECT_EQ(dst[16 * dOff + n], 0xEE) << n;
        }
      }
}

TEST(PlaneCopyTest, MmxCopyReleasesTheMmxState) {
  if (!(GetCpuFeatureFlags() & CPU_MMX)) GTEST_SKIP() << "no MMX";
  std::vector<uint8_t> src(300, 3), dst(300);
  ASSERT_EQ(ChooseCopyPath(GetCpuFeatureFlags(), dst.data() + 1, src.data(),
                           200),
            CopyPath::kMmx64);
  CopyBlock(dst.data() + 1, src.data(), 200);
  EXPECT_EQ(variant_check::X87TagWord(), 0xFFFF);
  EXPECT_EQ(std::count(dst.begin(), dst.end(), 3), 200);
}

TEST(PlaneCopyTest, FlipPutsTheLastSourceRowFirst) {
  const int rows = 5, stride = 8, bytes = 6;
  std::vector<uint8_t> src(rows * stride), dst(rows * 10, 0xEE);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i);
  CopyPlane(dst.data(), src.data(), 10, stride, bytes, rows, 1);
  for (int r = 0; r < rows; ++r)
    for (int x = 0; x < 10; ++x)
      EXPECT_EQ(dst[r * 10 + x],
                x < bytes ? src[(rows - 1 - r) * stride + x] : 0xEE);
  std::fill(dst.begin(), dst.end(), 0xEE);
  CopyPlane(dst.data(), src.data(), 10, stride, bytes, 0, 0);
  CopyPlane(dst.data(), src.data(), 10, stride, bytes, -3, 1);
  EXPECT_EQ(std::count(dst.begin(), dst.end(), 0xEE), 50);
}

TEST(PlaneCopyTest, YuvPlanesOfOddRegionCopyCompleteChromaOnly) {
  // 7 x 5: 35 luma bytes and 3 x 2 bytes of each chroma plane.
  std::vector<uint8_t> s(3 * 64, 1), d(3 * 64, 0);
  const YuvPlanes sp{{s.data(), 8}, {s.data() + 64, 8}, {s.data() + 128, 8}};
  const YuvPlanes dp{{d.data(), 8}, {d.data() + 64, 8}, {d.data() + 128, 8}};
  CopyYuvPlanes(&sp, &dp, 7, 5, 0);
  EXPECT_EQ(std::count(d.begin(), d.begin() + 64, 1), 35);
  EXPECT_EQ(std::count(d.begin() + 64, d.begin() + 128, 1), 6);
  EXPECT_EQ(std::count(d.begin() + 128, d.end(), 1), 6);

  std::vector<uint8_t> n(2 * 64, 0);
  const Nv12Planes ns{{s.data(), 8}, {s.data() + 64, 8}};
  const Nv12Planes nd{{n.data(), 8}, {n.data() + 64, 8}};
  CopyNv12Planes(&ns, &nd, 7, 5, 0);
  EXPECT_EQ(std::count(n.begin(), n.begin() + 64, 1), 35);
  EXPECT_EQ(std::count(n.begin() + 64, n.end(), 1), 12);  // 3 pairs x 2 rows
}

}  // namespace
