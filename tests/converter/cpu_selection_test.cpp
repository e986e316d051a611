// Feature decoding, the environment override, slot selection for arbitrary
// feature words, processors and overrides, and the copy paths.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/child_main.h"
#include "common/test_support.h"
#include "converter/cpu_features.h"
#include "converter/kernel_slots.h"
#include "converter/kernels.h"
#include "converter/plane_copy.h"
#include "variant_check.h"

namespace {

using namespace colorconv;

// CPUID leaf 1 EDX bits: MMX at 23, SSE at 25, SSE2 at 26.
constexpr uint32_t kEdxMmx = 1u << 23, kEdxSse = 1u << 25, kEdxSse2 = 1u << 26;
// Extended leaf 0x80000001 EDX: AMD's MMX extensions at 22, 3DNow! at 31.
constexpr uint32_t kExtMmxExt = 1u << 22, kExt3DNow = 1u << 31;
// Leaf 1 ECX: OSXSAVE at 27, which makes XCR0 readable, and AVX at 28.
constexpr uint32_t kEcxOsxsave = 1u << 27, kEcxAvx = 1u << 28;
// Leaf 7 EBX: AVX2 at 5, AVX-512 F at 16 and BW at 30.
constexpr uint32_t kLeaf7Avx2 = 1u << 5;
constexpr uint32_t kLeaf7Avx512F = 1u << 16;
constexpr uint32_t kLeaf7Avx512Bw = 1u << 30;
// F, BW and VL
constexpr uint32_t kLeaf7Avx512 = kLeaf7Avx512F | kLeaf7Avx512Bw | 1u << 31;
constexpr uint32_t kLeaf7Vbmi = 1u << 1;  // in ECX

// Sets only the highest leaves and the two EDX words. With maxLeaf 1, leaf 7 is out of reach
// whatever the other words hold.
CpuidWords Words(uint32_t edx1, uint32_t maxExt, uint32_t edxExt) {
  CpuidWords w;
  w.maxLeaf = 1;
  w.leaf1Edx = edx1;
  w.maxExtendedLeaf = maxExt;
  w.extendedLeaf1Edx = edxExt;
  return w;
}

// A processor with MMX, SSE and SSE2 and the AVX2 words given.
CpuidWords Avx2Words(uint32_t maxLeaf, uint32_t ecx1, uint32_t ebx7,
                     uint64_t xcr0) {
  // Highest extended leaf 0x80000008 with an empty extended EDX, so the AMD bits stay off.
  CpuidWords w = Words(kEdxMmx | kEdxSse | kEdxSse2, 0x80000008u, 0);
  w.maxLeaf = maxLeaf;
  w.leaf1Ecx = ecx1;
  w.leaf7Ebx = ebx7;
  w.xcr0 = xcr0;
  return w;
}

// The same with AVX in leaf 1 and the leaf 7 words given.
CpuidWords Avx512Words(uint32_t ebx7, uint32_t ecx7, uint64_t xcr0) {
  // Highest leaf 0xD puts leaf 7 in reach, and OSXSAVE with AVX lets XCR0 decide.
  CpuidWords w = Avx2Words(0xD, kEcxOsxsave | kEcxAvx, ebx7, xcr0);
  w.leaf7Ecx = ecx7;
  return w;
}

// Each want is a sum of feature bits, as these cases read them: 1 MMX, 2 MMX extensions, 4 SSE, 8
// SSE2, 16 3DNow!, 32 AVX2, 64 AVX-512 VBMI. The Pentium 4 gives 1 + 2 + 4 + 8 = 15, and the
// Athlon 1 + 2 + 16 = 19.
TEST(CpuFeaturesTest, DecodesCpuidWords) {
  struct Case {
    const char* what;
    CpuidWords words;
    uint32_t want;
  } cases[] = {
      {"nothing", Words(0, 0, 0), 0},
      {"Pentium 4", Words(kEdxMmx | kEdxSse | kEdxSse2, 0x80000008u, 0), 15},
      {"SSE alone brings the MMX extensions", Words(kEdxSse, 0, 0), 6},
      {"Athlon", Words(kEdxMmx, 0x80000001u, kExtMmxExt | kExt3DNow), 19},
      {"K6-2", Words(kEdxMmx, 0x80000001u, kExt3DNow), 17},
      {"extended leaf not offered",
       Words(kEdxMmx, 0x80000000u, kExtMmxExt | kExt3DNow), 1},
      {"other bits never leak",
       Words(~(kEdxMmx | kEdxSse | kEdxSse2), 0x80000001u,
             ~(kExtMmxExt | kExt3DNow)),
       0},
      {"every bit", Words(0xFFFFFFFFu, 0x80000001u, 0xFFFFFFFFu), 31},
      // AVX2 needs the processor's bit and the system's saving of the YMM
      // state: OSXSAVE and AVX in leaf 1, XCR0 bits 1 and 2.
      {"AVX2 with YMM state saved",
       Avx2Words(7, kEcxOsxsave | kEcxAvx, kLeaf7Avx2, 0x7), 47},
      {"AVX2 with AVX-512 state too",
       Avx2Words(0xD, kEcxOsxsave | kEcxAvx, kLeaf7Avx2, 0xE7), 47},
      {"system saves XMM only",
       Avx2Words(7, kEcxOsxsave | kEcxAvx, kLeaf7Avx2, 0x3), 15},
      {"system saves YMM only",
       Avx2Words(7, kEcxOsxsave | kEcxAvx, kLeaf7Avx2, 0x5), 15},
      {"no OSXSAVE (XCR0 not readable)", Avx2Words(7, kEcxAvx, kLeaf7Avx2, 0x7),
       15},
      {"no AVX in leaf 1", Avx2Words(7, kEcxOsxsave, kLeaf7Avx2, 0x7), 15},
      {"leaf 7 not offered",
       Avx2Words(6, kEcxOsxsave | kEcxAvx, kLeaf7Avx2, 0x7), 15},
      {"no AVX2 bit", Avx2Words(7, kEcxOsxsave | kEcxAvx, ~kLeaf7Avx2, 0x7),
       15},
      // AVX-512 VBMI needs F, BW and VL in leaf 7 EBX, VBMI in its ECX, AVX2
      // and the system's saving of the mask and ZMM state (XCR0 bits 5-7).
      {"AVX-512 VBMI with ZMM state saved",
       Avx512Words(kLeaf7Avx2 | kLeaf7Avx512, kLeaf7Vbmi, 0xE7), 111},
      {"AVX-512 VBMI, system saves YMM only",
       Avx512Words(kLeaf7Avx2 | kLeaf7Avx512, kLeaf7Vbmi, 0x7), 47},
      {"AVX-512 VBMI, system saves no ZMM16-31",
       Avx512Words(kLeaf7Avx2 | kLeaf7Avx512, kLeaf7Vbmi, 0x67), 47},
      {"AVX-512 without VBMI (Skylake-X)",
       Avx512Words(kLeaf7Avx2 | kLeaf7Avx512, ~kLeaf7Vbmi, 0xE7), 47},
      {"AVX-512 VBMI without VL",
       Avx512Words(kLeaf7Avx2 | kLeaf7Avx512F, kLeaf7Vbmi, 0xE7), 47},
      {"AVX-512 VBMI without BW",
       Avx512Words(kLeaf7Avx2 | (kLeaf7Avx512 & ~kLeaf7Avx512Bw), kLeaf7Vbmi,
                   0xE7),
       47},
      {"AVX-512 VBMI without AVX2", Avx512Words(kLeaf7Avx512, kLeaf7Vbmi, 0xE7),
       15},
  };
  // "extended leaf not offered" gives 1, because a highest extended leaf of 0x80000000 leaves
  // 0x80000001 unread. "SSE alone" gives 2 + 4 = 6, because SSE brings the MMX extensions bit.
  for (const Case& c : cases)
    EXPECT_EQ(DecodeCpuFeatures(c.words), c.want) << c.what;
}

TEST(CpuFeaturesTest, EveryX86_64ProcessorHasMmxSseAndSse2) {
  // 15 is the mask of MMX, MMX extensions, SSE and SSE2.
  EXPECT_EQ(DetectCpuFeatures() & 15u, 15u);
}

// Names match in any case and are split at commas, spaces or both; unknown names are ignored.
// Removing a feature also removes the features built on it.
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
      {63, "avx2", 31},
      {63, "AVX2,3dnow", 15},
      {63, "sse2", 23},  // AVX2 builds on SSE2
      {63, "sse", 19},
      {63, "mmx", 44},  // AVX2 does not build on MMX
      {63, "all", 0},
      {127, "avx512", 63},
      {127, "AVX2", 31},  // AVX-512 builds on AVX2
      {127, "sse2", 23},
      {127, "mmx", 108},
      {127, "all", 0},
      {32, "avx2", 0},
      {1, "sse2", 1},
      {0, "mmx", 0},  // never adds
      {6, "mmx", 4},
  };
  // For example, 63 with "sse2" loses SSE2 (8) and AVX2 (32), which builds on it, leaving 23.
  // "mmx" takes 1, 2 and 16 but not 32, so 63 becomes 44.
  for (const Case& c : cases)
    EXPECT_EQ(RemoveCpuFeatures(c.word, c.text), c.want)
        << (c.text ? c.text : "(null)");
}

// ---- slot selection ----
//
// Which variant each slot holds for a feature word, written out by hand:
// first every slot with the variants it has, then for each feature word the
// variant each family of slots must end with. A slot filled from the wrong
// family, the wrong feature or in the wrong order fails here.

enum Variant {
  // The order is the index into kVariantNames and into each SlotRow's variants.
  kScalar,
  kMmx,
  k3DNow,
  kMmxExt,
  kSse2,
  kAvx2,
  kAvx512,
  // Counts the variants and sizes the arrays indexed by Variant.
  kVariants
};
// Names in Variant order for failure messages; HeldVariant returns one of these.
const char* const kVariantNames[kVariants] = {
    "scalar", "MMX", "3DNow!", "MMXEXT", "SSE2", "AVX2", "AVX-512"};

// The slots grouped by the variants they have.
enum Family {
  kYuy2To420,      // every variant, AVX-512
  kUyvyTo420,      // every variant, AVX-512
  kToPacked,       // scalar, MMX, SSE2, AVX2
  kPackedRows,     // scalar, MMX, SSE2, AVX2
  kRgbTo420,       // RGB to 4:2:0 and GRAY: every variant
  kRgbToPacked,    // scalar, SSE2, AVX2
  kRgbBytes,       // RGB among RGB with RG24 or RG32: scalar, MMX, MMXEXT
  kRgbWords,       // RG15/RG16 to RG15/RG16/RG32: scalar, MMX, SSE2
  kRgb32ToWords,   // scalar, MMX, MMXEXT, SSE2, AVX2
  kPlanesToRgb,    // 4:2:0 to RGB: scalar, MMX, 3DNow!, MMXEXT
  kPackedToRgb,    // packed 4:2:2 to RGB: scalar
  kRgb32ToRgb24,   // scalar, MMX, MMXEXT, SSE2, AVX2, AVX-512
  kPlanesToRgb32,  // 4:2:0 to RG32: every variant, AVX-512
  kRgbAvx512,      // RG24 and RG32 to 4:2:0: every variant, AVX-512
  // Counts the families and sizes SelectionCase::expected.
  kFamilies
};

// Gives a function pointer of any signature as one comparable address, so a slot and its candidate
// kernels fit in one table.
template <typename Fn>
const void* Addr(Fn fn) {
  return reinterpret_cast<const void*>(fn);
}

// One slot: read takes its current pointer out of a filled structure, and variants holds what each
// Variant would put there.
template <class Slots>
struct SlotRow {
  Family family;
  const char* name;
  // A captureless lambda from the *_SLOT macros that reads one member.
  const void* (*read)(const Slots&);
  // Only variants with a non-null entry can be expected of the slot.
  const void* variants[kVariants];  // null where the slot has none
};
using YuvSlot = SlotRow<YuvToYuvSlots>;
using RgbSlot = SlotRow<RgbToYuvSlots>;
using RgbRgbSlot = SlotRow<RgbToRgbSlots>;
using YuvRgbSlot = SlotRow<YuvToRgbSlots>;

// The variants of a slot, in Variant order.
#define EVERY_VARIANT(NAME)                                             \
  {                                                                     \
    Addr(scalar::NAME), Addr(mmx::NAME), Addr(amd3dnow::NAME),          \
        Addr(mmxext::NAME), Addr(sse2::NAME), Addr(avx2::NAME), nullptr \
  }
// Seven entries in Variant order, with nullptr where the slot has no such kernel; ExpectSlots
// reports that as a bad table when a case asks for it.
#define MMX_AND_VECTOR(NAME)                                                 \
  {                                                                          \
    Addr(scalar::NAME), Addr(mmx::NAME), nullptr, nullptr, Addr(sse2::NAME), \
        Addr(avx2::NAME), nullptr                                            \
  }
#define VECTOR_ONLY(NAME)                                            \
  {                                                                  \
    Addr(scalar::NAME), nullptr, nullptr, nullptr, Addr(sse2::NAME), \
        Addr(avx2::NAME), nullptr                                    \
  }
#define MMX_MMXEXT(NAME)                                                       \
  {                                                                            \
    Addr(scalar::NAME), Addr(mmx::NAME), nullptr, Addr(mmxext::NAME), nullptr, \
        nullptr, nullptr                                                       \
  }
#define MMX_SSE2(NAME)                                                       \
  {                                                                          \
    Addr(scalar::NAME), Addr(mmx::NAME), nullptr, nullptr, Addr(sse2::NAME), \
        nullptr, nullptr                                                     \
  }
#define MMX_MMXEXT_VECTOR(NAME)                                       \
  {                                                                   \
    Addr(scalar::NAME), Addr(mmx::NAME), nullptr, Addr(mmxext::NAME), \
        Addr(sse2::NAME), Addr(avx2::NAME), nullptr                   \
  }
#define MMX_MMXEXT_VECTOR_AVX512(NAME)                                \
  {                                                                   \
    Addr(scalar::NAME), Addr(mmx::NAME), nullptr, Addr(mmxext::NAME), \
        Addr(sse2::NAME), Addr(avx2::NAME), Addr(avx512::NAME)        \
  }
#define EVERY_VARIANT_AVX512(NAME)                              \
  {                                                             \
    Addr(scalar::NAME), Addr(mmx::NAME), Addr(amd3dnow::NAME),  \
        Addr(mmxext::NAME), Addr(sse2::NAME), Addr(avx2::NAME), \
        Addr(avx512::NAME)                                      \
  }
#define MMX_FAMILY(NAME)                                       \
  {                                                            \
    Addr(scalar::NAME), Addr(mmx::NAME), Addr(amd3dnow::NAME), \
        Addr(mmxext::NAME), nullptr, nullptr, nullptr          \
  }
#define SCALAR_ONLY(NAME) \
  { Addr(scalar::NAME), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr }
// #NAME names the row and the lambda reads the member of the same name, so a row cannot print one
// slot while checking another.
#define YUV_SLOT(FAMILY, NAME, VARIANTS)                                \
  {                                                                     \
    FAMILY, #NAME, [](const YuvToYuvSlots& s) { return Addr(s.NAME); }, \
        VARIANTS(NAME)                                                  \
  }
#define RGB_SLOT(FAMILY, NAME, VARIANTS)                                \
  {                                                                     \
    FAMILY, #NAME, [](const RgbToYuvSlots& s) { return Addr(s.NAME); }, \
        VARIANTS(NAME)                                                  \
  }
#define RGB_RGB_SLOT(FAMILY, NAME, VARIANTS)                            \
  {                                                                     \
    FAMILY, #NAME, [](const RgbToRgbSlots& s) { return Addr(s.NAME); }, \
        VARIANTS(NAME)                                                  \
  }
#define YUV_RGB_SLOT(FAMILY, NAME, VARIANTS)                            \
  {                                                                     \
    FAMILY, #NAME, [](const YuvToRgbSlots& s) { return Addr(s.NAME); }, \
        VARIANTS(NAME)                                                  \
  }

// The YUV to YUV structure's slots. A family groups slots that end on the same variant for each
// feature word.
const YuvSlot kYuvSlots[] = {
    YUV_SLOT(kYuy2To420, Yuy2ToYuvPlanes, EVERY_VARIANT_AVX512),
    YUV_SLOT(kYuy2To420, YvyuToYuvPlanes, EVERY_VARIANT_AVX512),
    YUV_SLOT(kYuy2To420, Yuy2ToNv12, EVERY_VARIANT_AVX512),
    YUV_SLOT(kUyvyTo420, UyvyToYuvPlanes, EVERY_VARIANT_AVX512),
    YUV_SLOT(kUyvyTo420, VyuyToYuvPlanes, EVERY_VARIANT_AVX512),
    YUV_SLOT(kUyvyTo420, UyvyToNv12, EVERY_VARIANT_AVX512),
    YUV_SLOT(kToPacked, YuvPlanesToYuy2, MMX_AND_VECTOR),
    YUV_SLOT(kToPacked, YuvPlanesToYvyu, MMX_AND_VECTOR),
    YUV_SLOT(kToPacked, YuvPlanesToUyvy, MMX_AND_VECTOR),
    YUV_SLOT(kToPacked, YuvPlanesToVyuy, MMX_AND_VECTOR),
    YUV_SLOT(kToPacked, Nv12ToYuy2, MMX_AND_VECTOR),
    YUV_SLOT(kToPacked, Nv12ToUyvy, MMX_AND_VECTOR),
    YUV_SLOT(kPackedRows, Yuy2ToGray, MMX_AND_VECTOR),
    YUV_SLOT(kPackedRows, UyvyToGray, MMX_AND_VECTOR),
    YUV_SLOT(kPackedRows, SwapYuy2Uyvy, MMX_AND_VECTOR),
};

// The two kRgbAvx512 slots are the only RGB to YUV slots with an AVX-512 kernel.
const RgbSlot kRgbSlots[] = {
    RGB_SLOT(kRgbAvx512, Rgb32ToYuvPlanes, EVERY_VARIANT_AVX512),
    RGB_SLOT(kRgbAvx512, Rgb24ToYuvPlanes, EVERY_VARIANT_AVX512),
    RGB_SLOT(kRgbTo420, Rgb16ToYuvPlanes, EVERY_VARIANT),
    RGB_SLOT(kRgbTo420, Rgb15ToYuvPlanes, EVERY_VARIANT),
    RGB_SLOT(kRgbTo420, Rgb32ToGray, EVERY_VARIANT),
    RGB_SLOT(kRgbTo420, Rgb24ToGray, EVERY_VARIANT),
    RGB_SLOT(kRgbTo420, Rgb16ToGray, EVERY_VARIANT),
    RGB_SLOT(kRgbTo420, Rgb15ToGray, EVERY_VARIANT),
    RGB_SLOT(kRgbToPacked, Rgb32ToYuy2, VECTOR_ONLY),
    RGB_SLOT(kRgbToPacked, Rgb24ToYuy2, VECTOR_ONLY),
    RGB_SLOT(kRgbToPacked, Rgb32ToUyvy, VECTOR_ONLY),
    RGB_SLOT(kRgbToPacked, Rgb24ToUyvy, VECTOR_ONLY),
};

// Among the RGB to RGB slots, only Rgb32ToRgb24 has an AVX-512 kernel, and it forms a family of
// its own.
const RgbRgbSlot kRgbRgbSlots[] = {
    RGB_RGB_SLOT(kRgbBytes, Rgb24ToRgb32, MMX_MMXEXT),
    RGB_RGB_SLOT(kRgb32ToRgb24, Rgb32ToRgb24, MMX_MMXEXT_VECTOR_AVX512),
    RGB_RGB_SLOT(kRgbWords, Rgb15ToRgb16, MMX_SSE2),
    RGB_RGB_SLOT(kRgbWords, Rgb16ToRgb15, MMX_SSE2),
    RGB_RGB_SLOT(kRgb32ToWords, Rgb32ToRgb16, MMX_MMXEXT_VECTOR),
    RGB_RGB_SLOT(kRgb32ToWords, Rgb32ToRgb15, MMX_MMXEXT_VECTOR),
    RGB_RGB_SLOT(kRgbBytes, Rgb24ToRgb16, MMX_MMXEXT),
    RGB_RGB_SLOT(kRgbBytes, Rgb24ToRgb15, MMX_MMXEXT),
    RGB_RGB_SLOT(kRgbWords, Rgb16ToRgb32, MMX_SSE2),
    RGB_RGB_SLOT(kRgbWords, Rgb15ToRgb32, MMX_SSE2),
    RGB_RGB_SLOT(kRgbBytes, Rgb16ToRgb24, MMX_MMXEXT),
    RGB_RGB_SLOT(kRgbBytes, Rgb15ToRgb24, MMX_MMXEXT),
};

// The packed sources have only a scalar kernel, so they stay scalar for every word.
const YuvRgbSlot kYuvRgbSlots[] = {
    YUV_RGB_SLOT(kPlanesToRgb32, YuvPlanesToRgb32, EVERY_VARIANT_AVX512),
    YUV_RGB_SLOT(kPlanesToRgb, YuvPlanesToRgb24, MMX_FAMILY),
    YUV_RGB_SLOT(kPlanesToRgb, YuvPlanesToRgb16, MMX_FAMILY),
    YUV_RGB_SLOT(kPlanesToRgb, YuvPlanesToRgb15, MMX_FAMILY),
    YUV_RGB_SLOT(kPackedToRgb, Yuy2ToRgb32, SCALAR_ONLY),
    YUV_RGB_SLOT(kPackedToRgb, Yuy2ToRgb24, SCALAR_ONLY),
    YUV_RGB_SLOT(kPackedToRgb, UyvyToRgb32, SCALAR_ONLY),
    YUV_RGB_SLOT(kPackedToRgb, UyvyToRgb24, SCALAR_ONLY),
};

#undef EVERY_VARIANT
#undef EVERY_VARIANT_AVX512
#undef MMX_AND_VECTOR
#undef VECTOR_ONLY
#undef MMX_MMXEXT
#undef MMX_SSE2
#undef MMX_MMXEXT_VECTOR
#undef MMX_MMXEXT_VECTOR_AVX512
#undef MMX_FAMILY
#undef SCALAR_ONLY
#undef YUV_SLOT
#undef RGB_SLOT
#undef RGB_RGB_SLOT
#undef YUV_RGB_SLOT

// For each feature word, the variant every slot of a family ends with.
// YUV to YUV: the last present of MMX, 3DNow!, MMXEXT, SSE2, AVX2, AVX-512
// that the slot has; RGB to YUV: the first present of AVX-512, AVX2, SSE2, MMXEXT,
// 3DNow!, MMX that the slot has; RGB among RGB: the last present of MMX, MMXEXT,
// SSE2, AVX2, AVX-512 that the slot has; YUV to RGB: the first present of
// MMXEXT, 3DNow!, MMX (4:2:0 slots only), and for RG32 of AVX-512, AVX2,
// SSE2, MMXEXT, 3DNow!, MMX.
struct SelectionCase {
  // Also the key that ProcessorCase::selectsAs looks up.
  const char* cpu;
  uint32_t word;
  // For example, SSE with its MMX extensions and no MMX leaves ToPacked scalar: that slot's MMX
  // and SSE2 kernels both need bits the word lacks.
  Variant expected[kFamilies];  // in Family order
};

// Traced for the K6-2 word, 1 + 16. Yuy2To420 ends on 3DNow!, the last of its variants the word
// allows. RgbBytes has no 3DNow! kernel and keeps MMX. PlanesToRgb takes 3DNow!, the first of
// MMXEXT, 3DNow! and MMX that is present. RgbToPacked has no MMX or 3DNow! kernel and stays
// scalar.
const SelectionCase kSelectionCases[] = {
    // Yuy2To420 UyvyTo420 ToPacked PackedRows RgbTo420 RgbToPacked
    // RgbBytes RgbWords Rgb32ToWords PlanesToRgb PackedToRgb
    // Rgb32ToRgb24 PlanesToRgb32 Rgb24To420
    {"no features",
     0,
     {kScalar, kScalar, kScalar, kScalar, kScalar, kScalar, kScalar, kScalar,
      kScalar, kScalar, kScalar, kScalar, kScalar, kScalar}},
    {"MMX only (Pentium MMX)",
     CPU_MMX,
     {kMmx, kMmx, kMmx, kMmx, kMmx, kScalar, kMmx, kMmx, kMmx, kMmx, kScalar,
      kMmx, kMmx, kMmx}},
    {"MMX and 3DNow! (K6-2)",
     CPU_MMX | CPU_3DNOW,
     {k3DNow, k3DNow, kMmx, kMmx, k3DNow, kScalar, kMmx, kMmx, kMmx, k3DNow,
      kScalar, kMmx, k3DNow, k3DNow}},
    {"MMX, AMD extensions, 3DNow! (Athlon)",
     CPU_MMX | CPU_MMXEXT | CPU_3DNOW,
     {kMmxExt, kMmxExt, kMmx, kMmx, kMmxExt, kScalar, kMmxExt, kMmx, kMmxExt,
      kMmxExt, kScalar, kMmxExt, kMmxExt, kMmxExt}},
    {"MMX and SSE (Pentium III)",
     CPU_MMX | CPU_MMXEXT | CPU_SSE,
     {kMmxExt, kMmxExt, kMmx, kMmx, kMmxExt, kScalar, kMmxExt, kMmx, kMmxExt,
      kMmxExt, kScalar, kMmxExt, kMmxExt, kMmxExt}},
    {"MMX, SSE, SSE2 (Pentium 4)",
     CPU_MMX | CPU_MMXEXT | CPU_SSE | CPU_SSE2,
     {kSse2, kSse2, kSse2, kSse2, kSse2, kSse2, kMmxExt, kSse2, kSse2, kMmxExt,
      kScalar, kSse2, kSse2, kSse2}},
    {"every feature but AVX2 (Athlon 64)",
     31,
     {kSse2, kSse2, kSse2, kSse2, kSse2, kSse2, kMmxExt, kSse2, kSse2, kMmxExt,
      kScalar, kSse2, kSse2, kSse2}},
    {"x86-64 with AVX2",
     15 | CPU_AVX2,
     {kAvx2, kAvx2, kAvx2, kAvx2, kAvx2, kAvx2, kMmxExt, kSse2, kAvx2, kMmxExt,
      kScalar, kAvx2, kAvx2, kAvx2}},
    {"every feature but AVX-512",
     63,
     {kAvx2, kAvx2, kAvx2, kAvx2, kAvx2, kAvx2, kMmxExt, kSse2, kAvx2, kMmxExt,
      kScalar, kAvx2, kAvx2, kAvx2}},
    {"x86-64 with AVX-512 VBMI",
     15 | CPU_AVX2 | CPU_AVX512VBMI,
     {kAvx512, kAvx512, kAvx2, kAvx2, kAvx2, kAvx2, kMmxExt, kSse2, kAvx2,
      kMmxExt, kScalar, kAvx512, kAvx512, kAvx512}},
    {"every feature",
     127,
     {kAvx512, kAvx512, kAvx2, kAvx2, kAvx2, kAvx2, kMmxExt, kSse2, kAvx2,
      kMmxExt, kScalar, kAvx512, kAvx512, kAvx512}},
    // Words only the environment override can leave.
    {"SSE alone, with its MMX extensions",
     CPU_MMXEXT | CPU_SSE,
     {kMmxExt, kMmxExt, kScalar, kScalar, kMmxExt, kScalar, kMmxExt, kScalar,
      kMmxExt, kMmxExt, kScalar, kMmxExt, kMmxExt, kMmxExt}},
    {"MMX extensions alone",
     CPU_MMXEXT,
     {kMmxExt, kMmxExt, kScalar, kScalar, kMmxExt, kScalar, kMmxExt, kScalar,
      kMmxExt, kMmxExt, kScalar, kMmxExt, kMmxExt, kMmxExt}},
    {"SSE2 alone",
     CPU_SSE2,
     {kSse2, kSse2, kSse2, kSse2, kSse2, kSse2, kScalar, kSse2, kSse2, kScalar,
      kScalar, kSse2, kSse2, kSse2}},
    {"SSE and SSE2 without MMX",
     CPU_SSE | CPU_SSE2,
     {kSse2, kSse2, kSse2, kSse2, kSse2, kSse2, kScalar, kSse2, kSse2, kScalar,
      kScalar, kSse2, kSse2, kSse2}},
    {"MMX and SSE2 without the extensions",
     CPU_MMX | CPU_SSE2,
     {kSse2, kSse2, kSse2, kSse2, kSse2, kSse2, kMmx, kSse2, kSse2, kMmx,
      kScalar, kSse2, kSse2, kSse2}},
    {"SSE, SSE2 and AVX2 without MMX",
     CPU_SSE | CPU_SSE2 | CPU_AVX2,
     {kAvx2, kAvx2, kAvx2, kAvx2, kAvx2, kAvx2, kScalar, kSse2, kAvx2, kScalar,
      kScalar, kAvx2, kAvx2, kAvx2}},
    {"3DNow! alone",
     CPU_3DNOW,
     {k3DNow, k3DNow, kScalar, kScalar, k3DNow, kScalar, kScalar, kScalar,
      kScalar, k3DNow, kScalar, kScalar, k3DNow, k3DNow}},
    {"AVX2 alone",
     CPU_AVX2,
     {kAvx2, kAvx2, kAvx2, kAvx2, kAvx2, kAvx2, kScalar, kScalar, kAvx2,
      kScalar, kScalar, kAvx2, kAvx2, kAvx2}},
    {"MMX, the extensions and AVX2 (sse2 disabled)",
     CPU_MMX | CPU_MMXEXT | CPU_3DNOW | CPU_AVX2,
     {kAvx2, kAvx2, kAvx2, kAvx2, kAvx2, kAvx2, kMmxExt, kMmx, kAvx2, kMmxExt,
      kScalar, kAvx2, kAvx2, kAvx2}},
};

// The name of the variant a slot holds.
template <typename Slot, typename Slots>
const char* HeldVariant(const Slot& slot, const Slots& filled) {
  // Compares the slot's pointer with each candidate; the held != nullptr test keeps an empty slot
  // from matching a missing variant.
  const void* held = slot.read(filled);
  for (int v = 0; v < kVariants; ++v) {
    if (held != nullptr && slot.variants[v] == held) return kVariantNames[v];
  }
  return held == nullptr ? "nothing" : "an unknown function";
}

template <typename Slot, typename Slots>
void ExpectSlots(const std::string& what, const Variant* expected,
                 const Slot& slot, const Slots& filled) {
  // ASSERT_NE returns from this helper only, so the other slots are still checked.
  const Variant want = expected[slot.family];
  ASSERT_NE(slot.variants[want], nullptr)
      << "bad table: " << slot.name << " has no " << kVariantNames[want];
  if (slot.read(filled) == slot.variants[want]) return;
  ADD_FAILURE() << what << ": " << slot.name << " holds "
                << HeldVariant(slot, filled) << ", expected "
                << kVariantNames[want];
}

// What the selection fills for a feature word, against the variant of
// each family in expected (Family order).
void ExpectSelection(const std::string& what, uint32_t word,
                     const Variant* expected) {
  // Value-initialised, so a slot the fill leaves alone reads as null and prints as nothing.
  YuvToYuvSlots yuv{};
  FillYuvToYuvSlots(word, &yuv);
  for (const YuvSlot& slot : kYuvSlots) ExpectSlots(what, expected, slot, yuv);
  RgbToYuvSlots rgb{};
  FillRgbToYuvSlots(word, &rgb);
  for (const RgbSlot& slot : kRgbSlots) ExpectSlots(what, expected, slot, rgb);
  // Each structure is filled and checked on its own, against the one expected row shared by all
  // families.
  RgbToRgbSlots rgbRgb{};
  FillRgbToRgbSlots(word, &rgbRgb);
  for (const RgbRgbSlot& slot : kRgbRgbSlots)
    ExpectSlots(what, expected, slot, rgbRgb);
  YuvToRgbSlots yuvRgb{};
  FillYuvToRgbSlots(word, &yuvRgb);
  for (const YuvRgbSlot& slot : kYuvRgbSlots)
    ExpectSlots(what, expected, slot, yuvRgb);
}

// Every selection case runs through all four fills, with each slot checked against its family's
// expected variant.
TEST(SlotSelectionTest, EachFeatureWordGivesEachSlotItsVariant) {
  for (const SelectionCase& c : kSelectionCases) {
    ExpectSelection(
        std::string(c.cpu) + " (word " + std::to_string(c.word) + ")", c.word,
        c.expected);
  }
}

// Every slot of both structures (one pointer each) has its row above, so a
// slot added later without a row here is noticed.
TEST(SlotSelectionTest, TheTableCoversEverySlot) {
  // Compares rows times pointer size with the structure's size. With 15 rows and 8-byte pointers,
  // kYuvSlots accounts for 120 bytes; a sixteenth member would make the structure 128.
  EXPECT_EQ(sizeof(kYuvSlots) / sizeof(kYuvSlots[0]) * sizeof(void*),
            sizeof(YuvToYuvSlots));
  EXPECT_EQ(sizeof(kRgbSlots) / sizeof(kRgbSlots[0]) * sizeof(void*),
            sizeof(RgbToYuvSlots));
  EXPECT_EQ(sizeof(kRgbRgbSlots) / sizeof(kRgbRgbSlots[0]) * sizeof(void*),
            sizeof(RgbToRgbSlots));
  EXPECT_EQ(sizeof(kYuvRgbSlots) / sizeof(kYuvRgbSlots[0]) * sizeof(void*),
            sizeof(YuvToRgbSlots));
}

// ---- processors and the override ----
//
// From what CPUID and XGETBV report and the value of KESTRIUM_CPU_DISABLE
// to the variants: each case names the row of kSelectionCases whose
// variants that processor under that override must end with.

constexpr uint32_t kEdxPentium4 = kEdxMmx | kEdxSse | kEdxSse2;
// OSXSAVE with AVX, the leaf 1 ECX of every AVX-capable processor below.
constexpr uint32_t kEcxAvxSaved = kEcxOsxsave | kEcxAvx;

// Every field is set by argument except leaf 7 ECX, which Zen4 sets afterwards.
CpuidWords Processor(uint32_t maxLeaf, uint32_t edx1, uint32_t ecx1,
                     uint32_t ebx7, uint64_t xcr0, uint32_t maxExt,
                     uint32_t edxExt) {
  CpuidWords w;
  w.maxLeaf = maxLeaf;
  w.leaf1Edx = edx1;
  w.leaf1Ecx = ecx1;
  w.leaf7Ebx = ebx7;
  w.xcr0 = xcr0;
  w.maxExtendedLeaf = maxExt;
  w.extendedLeaf1Edx = edxExt;
  return w;
}

// Highest extended leaf 0, so the extended leaf 1 word is not read.
const CpuidWords kPentiumMmx = Processor(1, kEdxMmx, 0, 0, 0, 0, 0);
// 0x80000005 puts extended leaf 1, and so 3DNow!, in reach; the word is 1 + 16 = 17.
const CpuidWords kK6_2 = Processor(1, kEdxMmx, 0, 0, 0, 0x80000005u, kExt3DNow);
// Its SSE bit gives 1 + 2 + 4 + 16 = 23, not the Athlon row's 19. No slot has an SSE-only kernel,
// so both select alike.
const CpuidWords kAthlonXp = Processor(1, kEdxMmx | kEdxSse, 0, 0, 0,
                                       0x80000008u, kExtMmxExt | kExt3DNow);
// Word 1 + 2 + 4 = 7, with SSE bringing the MMX extensions.
const CpuidWords kPentium3 = Processor(2, kEdxMmx | kEdxSse, 0, 0, 0, 0, 0);
// Highest leaf 2 and an extended leaf with no AMD bits give word 15.
const CpuidWords kPentium4 =
    Processor(2, kEdxPentium4, 0, 0, 0, 0x80000004u, 0);
// Word 1 + 2 + 4 + 8 + 16 = 31.
const CpuidWords kAthlon64 =
    Processor(1, kEdxPentium4, 0, 0, 0, 0x80000018u, kExtMmxExt | kExt3DNow);
// XCR0 0x7 saves the x87, XMM and YMM state, which AVX2 needs; the word is 15 + 32 = 47.
const CpuidWords kHaswell =
    Processor(0xD, kEdxPentium4, kEcxAvxSaved, kLeaf7Avx2, 0x7, 0x80000008u, 0);
// The same processor under a system that does not save the YMM state.
const CpuidWords kHaswellXmmOnly =
    Processor(0xD, kEdxPentium4, kEcxAvxSaved, kLeaf7Avx2, 0x3, 0x80000008u, 0);
// AVX-512 F and VL without VBMI.
const CpuidWords kSkylakeX =
    Processor(0x16, kEdxPentium4, kEcxAvxSaved, kLeaf7Avx2 | kLeaf7Avx512, 0xE7,
              0x80000008u, 0);
// AVX-512 F, BW, VL and VBMI. The extended leaf has the MMX extensions but not 3DNow!, so with
// XCR0 0xE7 the word is 15 + 32 + 64 = 111.
CpuidWords Zen4(uint64_t xcr0) {
  CpuidWords w =
      Processor(0x10, kEdxPentium4, kEcxAvxSaved, kLeaf7Avx2 | kLeaf7Avx512,
                xcr0, 0x80000028u, kExtMmxExt);
  w.leaf7Ecx = kLeaf7Vbmi;
  return w;
}
// 0xE7 adds the opmask and both ZMM state bits, 5 to 7, to 0x7.
const CpuidWords kZen4 = Zen4(0xE7);

// A processor, an override, and the selection row the two must reach.
struct ProcessorCase {
  const char* what;
  CpuidWords words;
  const char* disable;    // KESTRIUM_CPU_DISABLE, null when unset
  const char* selectsAs;  // a row of kSelectionCases
};

// Traced: Haswell's 47 with "sse2" loses 8 and AVX2's 32, leaving 7, the Pentium III row. "mmx
// sse" empties the word, so a space also separates names. Athlon 64's 31 with "sse2,mmxext" leaves
// 1 + 4 + 16 = 21, which selects like the K6-2's 17 because SSE alone picks nothing.
const ProcessorCase kProcessorCases[] = {
    {"Pentium MMX", kPentiumMmx, nullptr, "MMX only (Pentium MMX)"},
    {"K6-2", kK6_2, nullptr, "MMX and 3DNow! (K6-2)"},
    {"Athlon XP", kAthlonXp, nullptr, "MMX, AMD extensions, 3DNow! (Athlon)"},
    {"Pentium III", kPentium3, nullptr, "MMX and SSE (Pentium III)"},
    {"Pentium 4", kPentium4, nullptr, "MMX, SSE, SSE2 (Pentium 4)"},
    {"Athlon 64", kAthlon64, nullptr, "every feature but AVX2 (Athlon 64)"},
    {"Haswell", kHaswell, nullptr, "x86-64 with AVX2"},
    {"Haswell, empty override", kHaswell, "", "x86-64 with AVX2"},
    {"Haswell, unknown names", kHaswell, "avx3,neon", "x86-64 with AVX2"},
    {"Haswell, system saves XMM only", kHaswellXmmOnly, nullptr,
     "MMX, SSE, SSE2 (Pentium 4)"},
    {"Haswell, avx2 disabled", kHaswell, "avx2", "MMX, SSE, SSE2 (Pentium 4)"},
    {"Haswell, sse2 disabled", kHaswell, "sse2", "MMX and SSE (Pentium III)"},
    {"Haswell, sse disabled", kHaswell, "SSE", "MMX and SSE (Pentium III)"},
    {"Haswell, mmx disabled", kHaswell, "mmx",
     "SSE, SSE2 and AVX2 without MMX"},
    {"Haswell, mmx and sse disabled", kHaswell, "mmx sse", "no features"},
    {"Haswell, all disabled", kHaswell, "all", "no features"},
    {"Skylake-X", kSkylakeX, nullptr, "x86-64 with AVX2"},
    {"Zen 4", kZen4, nullptr, "x86-64 with AVX-512 VBMI"},
    {"Zen 4, system saves YMM only", Zen4(0x7), nullptr, "x86-64 with AVX2"},
    {"Zen 4, avx512 disabled", kZen4, "avx512", "x86-64 with AVX2"},
    {"Zen 4, avx2 disabled", kZen4, "avx2", "MMX, SSE, SSE2 (Pentium 4)"},
    {"Pentium 4, mmxext disabled", kPentium4, "mmxext",
     "MMX and SSE2 without the extensions"},
    {"Athlon 64, sse2 and mmxext disabled", kAthlon64, "sse2,mmxext",
     "MMX and 3DNow! (K6-2)"},
    {"Athlon 64, 3dnow disabled", kAthlon64, "3dnow",
     "MMX, SSE, SSE2 (Pentium 4)"},
    {"K6-2, 3dnow disabled", kK6_2, "3dnow", "MMX only (Pentium MMX)"},
    {"Pentium MMX, sse2 disabled (never adds)", kPentiumMmx, "sse2",
     "MMX only (Pentium MMX)"},
};

// Rows are found by their cpu text; null when none matches, which the caller reports as a bad
// table.
const SelectionCase* SelectionRow(const char* cpu) {
  for (const SelectionCase& c : kSelectionCases) {
    if (std::strcmp(c.cpu, cpu) == 0) return &c;
  }
  return nullptr;
}

TEST(SlotSelectionTest, EachProcessorAndOverrideGivesEachSlotItsVariant) {
  for (const ProcessorCase& c : kProcessorCases) {
    const SelectionCase* row = SelectionRow(c.selectsAs);
    // An ASSERT in the test body ends the whole test at the first missing row.
    ASSERT_NE(row, nullptr) << "bad table: no row " << c.selectsAs;
    const std::string what = std::string(c.what) + " (" +
                             (c.disable ? c.disable : "no override") + ")";
    // SelectionFeatures turns the CPUID words and the override text into the word the fills take.
    ExpectSelection(what, SelectionFeatures(c.words, c.disable), row->expected);
  }
}

// The slots of a process, one line "slot variant" each.
template <class Slots, class Row, size_t N>
void DescribeSlots(const Row (&rows)[N], const Slots& filled,
                   std::string* out) {
  // One line per row in table order, so two descriptions are equal only when every slot holds the
  // same variant.
  for (const Row& slot : rows)
    *out += std::string(slot.name) + " " + HeldVariant(slot, filled) + "\n";
}

// The four structures in the order their tables are listed: YUV to YUV, RGB to YUV, RGB to RGB,
// YUV to RGB.
std::string DescribeSlots(const YuvToYuvSlots& yuv, const RgbToYuvSlots& rgb,
                          const RgbToRgbSlots& rgbRgb,
                          const YuvToRgbSlots& yuvRgb) {
  std::string out;
  DescribeSlots(kYuvSlots, yuv, &out);
  DescribeSlots(kRgbSlots, rgb, &out);
  DescribeSlots(kRgbRgbSlots, rgbRgb, &out);
  DescribeSlots(kYuvRgbSlots, yuvRgb, &out);
  return out;
}

// What the four fills give for a word, in the same text the child prints.
std::string SlotsFilledFor(uint32_t word) {
  YuvToYuvSlots yuv{};
  RgbToYuvSlots rgb{};
  RgbToRgbSlots rgbRgb{};
  YuvToRgbSlots yuvRgb{};
  FillYuvToYuvSlots(word, &yuv);
  FillRgbToYuvSlots(word, &rgb);
  FillRgbToRgbSlots(word, &rgbRgb);
  FillYuvToRgbSlots(word, &yuvRgb);
  return DescribeSlots(yuv, rgb, rgbRgb, yuvRgb);
}

// A fresh process: its first selection, described on standard output.
int ProcessSlotsChild() {
  // A slot already set here means selection ran before this body asked for it; status 3 marks that
  // case.
  if (g_yuvToYuvSlots.Yuy2ToYuvPlanes != nullptr) return 3;
  // The selection under test: what this process picks from its own CPUID and the override it
  // inherited.
  EnsureKernelSelection();
  const std::string slots = DescribeSlots(g_yuvToYuvSlots, g_rgbToYuvSlots,
                                          g_rgbToRgbSlots, g_yuvToRgbSlots);
  // The parent compares this text with SlotsFilledFor.
  std::fputs(slots.c_str(), stdout);
  return 0;
}
// Registered during static initialisation under the name the parent passes through ChildArgument.
TEST_CHILD_MAIN("converter_process_slots", ProcessSlotsChild);

// A process started under each override selects for this processor what
// the table's function selects for its CPUID words and that override; with
// everything disabled, the scalar kernels wherever it runs.
TEST(SlotSelectionTest, AProcessSelectsForItsProcessorAndItsOverride) {
  // The override is saved by hand and put back after the loop.
  const char* const before = std::getenv(kCpuDisableEnv);
  const std::string saved = before ? before : "";
  // Read in the parent; the child runs on the same processor, so SelectionFeatures(here, disable)
  // predicts its choice.
  const CpuidWords here = ReadCpuidWords();
  // The cast gives the braced list one element type, const char*, for the null entry.
  for (const char* disable : {static_cast<const char*>(nullptr), "avx512",
                              "avx2", "sse2", "mmx,3dnow", "all"}) {
    // nullptr stands for an unset override, so the child sees no variable at all.
    if (disable)
      setenv(kCpuDisableEnv, disable, 1);
    else
      unsetenv(kCpuDisableEnv);
    // /proc/self/exe is this test program; the child inherits the override just set and prints its
    // slots.
    const auto r = testing_support::RunProcess(
        {"/proc/self/exe",
         testing_support::ChildArgument("converter_process_slots")});
    const char* what = disable ? disable : "no override";
    ASSERT_EQ(r.exitCode, 0) << what << ": " << r.err;
    // Equal text means every slot of the child holds what the fills give for this processor and
    // override.
    EXPECT_EQ(r.out, SlotsFilledFor(SelectionFeatures(here, disable))) << what;
    // With "all", every feature is gone, so each slot must hold its scalar kernel on any
    // processor.
    if (disable && std::strcmp(disable, "all") == 0) {
      std::istringstream lines(r.out);
      // Slot names hold no space, so the text after the first space is the variant's name.
      for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.substr(line.find(' ') + 1), "scalar") << line;
    }
  }
  // Restores the override as it was: the saved value, or unset.
  if (before)
    setenv(kCpuDisableEnv, saved.c_str(), 1);
  else
    unsetenv(kCpuDisableEnv);
}

// From these cases: SSE with both pointers 16-byte aligned and at least 128 bytes takes the
// 128-byte path. Otherwise MMX copies 127 or 200 bytes but not 63, and without a usable path the
// library copy runs.
TEST(PlaneCopyTest, BlockCopyPathFollowsSizeAlignmentAndFeatures) {
  // alignas(16) puts a and b on 16-byte boundaries, so b + 1 and a + 8 are the misaligned cases.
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
  for (size_t i = 0; i < src.size(); ++i)
    src[i] = static_cast<uint8_t>(i * 7 + 1);
  // Sizes on either side of 64 and 128, where the paths change.
  for (uint32_t n : {0u, 1u, 63u, 64u, 65u, 127u, 128u, 129u, 300u, 513u})
    for (int so = 0; so < 3; ++so)
      for (int dOff = 0; dOff < 3; ++dOff) {
        std::fill(dst.begin(), dst.end(), 0xEE);
        // Source offsets 0, 17 and 34 shift the source by one more byte each time; destination
        // offsets step by 16.
        CopyBlock(dst.data() + 16 * dOff, src.data() + 16 * so + so, n);
        for (uint32_t i = 0; i < n; ++i) {
          ASSERT_EQ(dst[16 * dOff + i], src[16 * so + so + i]) << n;
        }
        // The byte after the last copied one must keep 0xEE: no path writes past n.
        if (16 * dOff + n < dst.size()) {
          EXPECT_EQ(dst[16 * dOff + n], 0xEE) << n;
        }
      }
}

TEST(PlaneCopyTest, MmxCopyReleasesTheMmxState) {
  // Needs MMX in the feature word the process reports.
  if (!(GetCpuFeatureFlags() & CPU_MMX)) GTEST_SKIP() << "no MMX";
  std::vector<uint8_t> src(300, 3), dst(300);
  // A destination one byte off alignment, with 200 bytes, takes the MMX path, as the cases above
  // show.
  ASSERT_EQ(
      ChooseCopyPath(GetCpuFeatureFlags(), dst.data() + 1, src.data(), 200),
      CopyPath::kMmx64);
  CopyBlock(dst.data() + 1, src.data(), 200);
  // 0xFFFF tags every x87 register empty, the state EMMS leaves after MMX use.
  EXPECT_EQ(variant_check::X87TagWord(), 0xFFFF);
  EXPECT_EQ(std::count(dst.begin(), dst.end(), 3), 200);
}

TEST(PlaneCopyTest, FlipPutsTheLastSourceRowFirst) {
  const int rows = 5, stride = 8, bytes = 6;
  std::vector<uint8_t> src(rows * stride), dst(rows * 10, 0xEE);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i);
  // Destination stride 10, source stride 8, 6 bytes per row, 5 rows, turned over; bytes 6 to 9 of
  // each destination row keep 0xEE.
  CopyPlane(dst.data(), src.data(), 10, stride, bytes, rows, 1);
  for (int r = 0; r < rows; ++r)
    for (int x = 0; x < 10; ++x)
      EXPECT_EQ(dst[r * 10 + x],
                x < bytes ? src[(rows - 1 - r) * stride + x] : 0xEE);
  std::fill(dst.begin(), dst.end(), 0xEE);
  CopyPlane(dst.data(), src.data(), 10, stride, bytes, 0, 0);
  CopyPlane(dst.data(), src.data(), 10, stride, bytes, -3, 1);
  // Zero and negative row counts write nothing: all 5 x 10 bytes keep 0xEE.
  EXPECT_EQ(std::count(dst.begin(), dst.end(), 0xEE), 50);
}

TEST(PlaneCopyTest, YuvPlanesOfOddRegionCopyCompleteChromaOnly) {
  // 7 x 5: 35 luma bytes and 3 x 2 bytes of each chroma plane.
  std::vector<uint8_t> s(3 * 64, 1), d(3 * 64, 0);
  const YuvPlanes sp{{s.data(), 8}, {s.data() + 64, 8}, {s.data() + 128, 8}};
  const YuvPlanes dp{{d.data(), 8}, {d.data() + 64, 8}, {d.data() + 128, 8}};
  // Width 7 and height 5 halve down to 3 and 2 for chroma, so the last odd luma column and row get
  // no chroma.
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
