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

TEST(SlotSelectionTest, LaterFeaturesOverrideWhereTheSlotHasThem) {
  YuvToYuvSlots s{};
  FillYuvToYuvSlots(15, &s);  // MMX, MMXEXT, SSE, SSE2
  EXPECT_EQ(s.Yuy2ToYuvPlanes, &sse2::Yuy2ToYuvPlanes);
  EXPECT_EQ(s.YvyuToYuvPlanes, &sse2::YvyuToYuvPlanes);
  EXPECT_EQ(s.Yuy2ToNv12, &sse2::Yuy2ToNv12);
  EXPECT_EQ(s.UyvyToYuvPlanes, &mmxext::UyvyToYuvPlanes);
  EXPECT_EQ(s.UyvyToNv12, &mmxext::UyvyToNv12);
  EXPECT_EQ(s.YuvPlanesToYuy2, &mmx::YuvPlanesToYuy2);
  EXPECT_EQ(s.Nv12ToUyvy, &mmx::Nv12ToUyvy);
  EXPECT_EQ(s.Yuy2ToGray, &sse2::Yuy2ToGray);
  EXPECT_EQ(s.SwapYuy2Uyvy, &sse2::SwapYuy2Uyvy);

  FillYuvToYuvSlots(19, &s);  // MMX, AMD MMX extensions, 3DNow!
  EXPECT_EQ(s.Yuy2ToYuvPlanes, &mmxext::Yuy2ToYuvPlanes);
  EXPECT_EQ(s.VyuyToYuvPlanes, &mmxext::VyuyToYuvPlanes);
  EXPECT_EQ(s.Yuy2ToGray, &mmx::Yuy2ToGray);

  FillYuvToYuvSlots(17, &s);  // MMX and 3DNow! only
  EXPECT_EQ(s.Yuy2ToYuvPlanes, &amd3dnow::Yuy2ToYuvPlanes);
  EXPECT_EQ(s.UyvyToNv12, &amd3dnow::UyvyToNv12);
  EXPECT_EQ(s.SwapYuy2Uyvy, &mmx::SwapYuy2Uyvy);

  FillYuvToYuvSlots(8, &s);  // SSE2 without MMX (only a masked word)
  EXPECT_EQ(s.Yuy2ToYuvPlanes, &sse2::Yuy2ToYuvPlanes);
  EXPECT_EQ(s.UyvyToYuvPlanes, &scalar::UyvyToYuvPlanes);

  FillYuvToYuvSlots(0, &s);
  const YuvToYuvSlots* p = &s;
  EXPECT_EQ(p->Yuy2ToYuvPlanes, &scalar::Yuy2ToYuvPlanes);
  EXPECT_EQ(p->YvyuToYuvPlanes, &scalar::YvyuToYuvPlanes);
  EXPECT_EQ(p->UyvyToYuvPlanes, &scalar::UyvyToYuvPlanes);
  EXPECT_EQ(p->VyuyToYuvPlanes, &scalar::VyuyToYuvPlanes);
  EXPECT_EQ(p->Yuy2ToNv12, &scalar::Yuy2ToNv12);
  EXPECT_EQ(p->UyvyToNv12, &scalar::UyvyToNv12);
  EXPECT_EQ(p->YuvPlanesToYuy2, &scalar::YuvPlanesToYuy2);
  EXPECT_EQ(p->YuvPlanesToYvyu, &scalar::YuvPlanesToYvyu);
  EXPECT_EQ(p->YuvPlanesToUyvy, &scalar::YuvPlanesToUyvy);
  EXPECT_EQ(p->YuvPlanesToVyuy, &scalar::YuvPlanesToVyuy);
  EXPECT_EQ(p->Nv12ToYuy2, &scalar::Nv12ToYuy2);
  EXPECT_EQ(p->Nv12ToUyvy, &scalar::Nv12ToUyvy);
  EXPECT_EQ(p->Yuy2ToGray, &scalar::Yuy2ToGray);
  EXPECT_EQ(p->UyvyToGray, &scalar::UyvyToGray);
  EXPECT_EQ(p->SwapYuy2Uyvy, &scalar::SwapYuy2Uyvy);
}

TEST(SlotSelectionTest, RgbToYuvTakesTheFirstOfMmxextThen3DNowThenMmx) {
  struct Case {
    uint32_t word;
    PackedToPlanesFn planes;
    PackedToPackedFn gray;
  } cases[] = {
      {0, &scalar::Rgb32ToYuvPlanes, &scalar::Rgb32ToGray},
      {CPU_SSE | CPU_SSE2, &scalar::Rgb32ToYuvPlanes, &scalar::Rgb32ToGray},
      {CPU_MMX, &mmx::Rgb32ToYuvPlanes, &mmx::Rgb32ToGray},
      {CPU_MMX | CPU_3DNOW, &amd3dnow::Rgb32ToYuvPlanes,
       &amd3dnow::Rgb32ToGray},
      {31, &mmxext::Rgb32ToYuvPlanes, &mmxext::Rgb32ToGray},
      {15, &mmxext::Rgb32ToYuvPlanes, &mmxext::Rgb32ToGray},
  };
  for (const Case& c : cases) {
    RgbToYuvSlots s{};
    FillRgbToYuvSlots(c.word, &s);
    EXPECT_EQ(s.Rgb32ToYuvPlanes, c.planes) << c.word;
    EXPECT_EQ(s.Rgb32ToGray, c.gray) << c.word;
    // The packed 4:2:2 slots stay scalar whatever the word.
    EXPECT_EQ(s.Rgb32ToYuy2, &scalar::Rgb32ToYuy2);
    EXPECT_EQ(s.Rgb24ToYuy2, &scalar::Rgb24ToYuy2);
    EXPECT_EQ(s.Rgb32ToUyvy, &scalar::Rgb32ToUyvy);
    EXPECT_EQ(s.Rgb24ToUyvy, &scalar::Rgb24ToUyvy);
  }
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
