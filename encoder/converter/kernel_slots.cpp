/*
 * Fills the four process-wide slot tables from the feature word. Each Fill function first writes
 * the scalar variant into every slot it covers, then lets feature checks overwrite slots. Some
 * checks run in sequence, where the last present feature wins; others form if-else chains, where
 * the first one wins. Each Select function applies one Fill to its global table under its own once
 * flag, and EnsureKernelSelection runs all four together once.
 */
#include "converter/kernel_slots.h"

#include <mutex>

#include "converter/cpu_features.h"
#include "converter/kernels.h"

namespace colorconv {

// Value-initialised, so every slot is null until its Select function runs.
YuvToYuvSlots g_yuvToYuvSlots{};
RgbToYuvSlots g_rgbToYuvSlots{};
RgbToRgbSlots g_rgbToRgbSlots{};
YuvToRgbSlots g_yuvToRgbSlots{};

namespace {

// Packed 4:2:2 to 4:2:0 and NV12, the one group of YUV among YUV that
// every variant family has.
void FillPackedTo420Slots(uint32_t features, YuvToYuvSlots* s) {
#define COLORCONV_SET_PACKED_420(NS)        \
  s->Yuy2ToYuvPlanes = NS::Yuy2ToYuvPlanes; \
  s->YvyuToYuvPlanes = NS::YvyuToYuvPlanes; \
  s->Yuy2ToNv12 = NS::Yuy2ToNv12;           \
  s->UyvyToYuvPlanes = NS::UyvyToYuvPlanes; \
  s->VyuyToYuvPlanes = NS::VyuyToYuvPlanes; \
  s->UyvyToNv12 = NS::UyvyToNv12;
  // Scalar goes first so every slot has a variant, and each later block overwrites all six. The
  // last present feature in the order MMX, 3DNow!, MMXEXT, SSE2, AVX2, AVX-512 therefore wins; for
  // example, MMX and SSE2 together give the sse2 variants.
  COLORCONV_SET_PACKED_420(scalar)
  if (features & CPU_MMX) {
    COLORCONV_SET_PACKED_420(mmx)
  }
  if (features & CPU_3DNOW) {
    COLORCONV_SET_PACKED_420(amd3dnow)
  }
  if (features & CPU_MMXEXT) {
    COLORCONV_SET_PACKED_420(mmxext)
  }
  if (features & CPU_SSE2) {
    COLORCONV_SET_PACKED_420(sse2)
  }
  if (features & CPU_AVX2) {
    COLORCONV_SET_PACKED_420(avx2)
  }
  if (features & CPU_AVX512VBMI) {
    COLORCONV_SET_PACKED_420(avx512)
  }
#undef COLORCONV_SET_PACKED_420
}

}  // namespace

// The to-packed and row groups below have only MMX, SSE2 and AVX2 variants, so 3DNow!, MMXEXT and
// AVX-512 leave them as an earlier block set them.
void FillYuvToYuvSlots(uint32_t features, YuvToYuvSlots* s) {
  FillPackedTo420Slots(features, s);
  // The other slot groups of kernels.h; a family sets the groups it has.
#define COLORCONV_SET_TO_PACKED(NS)         \
  s->YuvPlanesToYuy2 = NS::YuvPlanesToYuy2; \
  s->YuvPlanesToYvyu = NS::YuvPlanesToYvyu; \
  s->YuvPlanesToUyvy = NS::YuvPlanesToUyvy; \
  s->YuvPlanesToVyuy = NS::YuvPlanesToVyuy; \
  s->Nv12ToYuy2 = NS::Nv12ToYuy2;           \
  s->Nv12ToUyvy = NS::Nv12ToUyvy;
#define COLORCONV_SET_PACKED_ROWS(NS) \
  s->Yuy2ToGray = NS::Yuy2ToGray;     \
  s->UyvyToGray = NS::UyvyToGray;     \
  s->SwapYuy2Uyvy = NS::SwapYuy2Uyvy;
  COLORCONV_SET_TO_PACKED(scalar)
  COLORCONV_SET_PACKED_ROWS(scalar)
  if (features & CPU_MMX) {
    COLORCONV_SET_TO_PACKED(mmx)
    COLORCONV_SET_PACKED_ROWS(mmx)
  }
  if (features & CPU_SSE2) {
    COLORCONV_SET_TO_PACKED(sse2)
    COLORCONV_SET_PACKED_ROWS(sse2)
  }
  if (features & CPU_AVX2) {
    COLORCONV_SET_TO_PACKED(avx2)
    COLORCONV_SET_PACKED_ROWS(avx2)
  }
#undef COLORCONV_SET_TO_PACKED
#undef COLORCONV_SET_PACKED_ROWS
}

void FillRgbToYuvSlots(uint32_t features, RgbToYuvSlots* s) {
#define COLORCONV_SET_RGB(NS)                 \
  s->Rgb32ToYuvPlanes = NS::Rgb32ToYuvPlanes; \
  s->Rgb24ToYuvPlanes = NS::Rgb24ToYuvPlanes; \
  s->Rgb16ToYuvPlanes = NS::Rgb16ToYuvPlanes; \
  s->Rgb15ToYuvPlanes = NS::Rgb15ToYuvPlanes; \
  s->Rgb32ToGray = NS::Rgb32ToGray;           \
  s->Rgb24ToGray = NS::Rgb24ToGray;           \
  s->Rgb16ToGray = NS::Rgb16ToGray;           \
  s->Rgb15ToGray = NS::Rgb15ToGray;
#define COLORCONV_SET_RGB_PACKED(NS) \
  s->Rgb32ToYuy2 = NS::Rgb32ToYuy2;  \
  s->Rgb24ToYuy2 = NS::Rgb24ToYuy2;  \
  s->Rgb32ToUyvy = NS::Rgb32ToUyvy;  \
  s->Rgb24ToUyvy = NS::Rgb24ToUyvy;
  // The 4:2:0 and GRAY group uses an if-else chain, so only the first present of AVX2, SSE2,
  // MMXEXT, 3DNow! and MMX applies. Example: MMX and 3DNow! together give amd3dnow.
  COLORCONV_SET_RGB(scalar)
  COLORCONV_SET_RGB_PACKED(scalar)
  if (features & CPU_AVX2) {
    COLORCONV_SET_RGB(avx2)
  } else if (features & CPU_SSE2) {
    COLORCONV_SET_RGB(sse2)
  } else if (features & CPU_MMXEXT) {
    COLORCONV_SET_RGB(mmxext)
  } else if (features & CPU_3DNOW) {
    COLORCONV_SET_RGB(amd3dnow)
  } else if (features & CPU_MMX) {
    COLORCONV_SET_RGB(mmx)
  }
  // Runs after the chain, so AVX-512 replaces only the RG32 and RG24 to 4:2:0 slots. RG16, RG15
  // and GRAY keep the chain's choice.
  if (features & CPU_AVX512VBMI) {
    s->Rgb32ToYuvPlanes = avx512::Rgb32ToYuvPlanes;
    s->Rgb24ToYuvPlanes = avx512::Rgb24ToYuvPlanes;
  }
  // The packed 4:2:2 group takes AVX2, else SSE2, else stays scalar.
  if (features & CPU_AVX2) {
    COLORCONV_SET_RGB_PACKED(avx2)
  } else if (features & CPU_SSE2) {
    COLORCONV_SET_RGB_PACKED(sse2)
  }
#undef COLORCONV_SET_RGB
#undef COLORCONV_SET_RGB_PACKED
}

void FillRgbToRgbSlots(uint32_t features, RgbToRgbSlots* s) {
  // The slot groups of kernels.h: MMXEXT has the RG24 and RG32 group and
  // SSE2 the 16-bit group; SSE2, AVX2 and AVX-512 also RG32 to RG24, AVX2
  // the RG32 to 16-bit group.
#define COLORCONV_SET_RGB_BYTES(NS)   \
  s->Rgb24ToRgb32 = NS::Rgb24ToRgb32; \
  s->Rgb32ToRgb24 = NS::Rgb32ToRgb24; \
  s->Rgb24ToRgb16 = NS::Rgb24ToRgb16; \
  s->Rgb24ToRgb15 = NS::Rgb24ToRgb15; \
  s->Rgb16ToRgb24 = NS::Rgb16ToRgb24; \
  s->Rgb15ToRgb24 = NS::Rgb15ToRgb24;
#define COLORCONV_SET_RGB_WORDS(NS)   \
  s->Rgb15ToRgb16 = NS::Rgb15ToRgb16; \
  s->Rgb16ToRgb15 = NS::Rgb16ToRgb15; \
  s->Rgb16ToRgb32 = NS::Rgb16ToRgb32; \
  s->Rgb15ToRgb32 = NS::Rgb15ToRgb32;
#define COLORCONV_SET_RGB32_TO_WORDS(NS) \
  s->Rgb32ToRgb16 = NS::Rgb32ToRgb16;    \
  s->Rgb32ToRgb15 = NS::Rgb32ToRgb15;
  COLORCONV_SET_RGB_BYTES(scalar)
  COLORCONV_SET_RGB_WORDS(scalar)
  COLORCONV_SET_RGB32_TO_WORDS(scalar)
  if (features & CPU_MMX) {
    // Order matters here. With every feature present, the byte group except RG32 to RG24 comes
    // from MMXEXT, and the word group and RG32 to 16-bit come from SSE2 and AVX2 as they overwrite
    // in turn.
    COLORCONV_SET_RGB_BYTES(mmx)
    COLORCONV_SET_RGB_WORDS(mmx)
    COLORCONV_SET_RGB32_TO_WORDS(mmx)
  }
  if (features & CPU_MMXEXT) {
    COLORCONV_SET_RGB_BYTES(mmxext)
    COLORCONV_SET_RGB32_TO_WORDS(mmxext)
  }
  if (features & CPU_SSE2) {
    COLORCONV_SET_RGB_WORDS(sse2)
    COLORCONV_SET_RGB32_TO_WORDS(sse2)
    s->Rgb32ToRgb24 = sse2::Rgb32ToRgb24;
  }
  if (features & CPU_AVX2) {
    COLORCONV_SET_RGB32_TO_WORDS(avx2)
    s->Rgb32ToRgb24 = avx2::Rgb32ToRgb24;
  }
  // RG32 to RG24 is overwritten at SSE2, AVX2 and AVX-512, so the last present of them wins.
  if (features & CPU_AVX512VBMI) s->Rgb32ToRgb24 = avx512::Rgb32ToRgb24;
#undef COLORCONV_SET_RGB_BYTES
#undef COLORCONV_SET_RGB_WORDS
#undef COLORCONV_SET_RGB32_TO_WORDS
}

void FillYuvToRgbSlots(uint32_t features, YuvToRgbSlots* s) {
#define COLORCONV_SET_PLANES_TO_RGB(NS)       \
  s->YuvPlanesToRgb32 = NS::YuvPlanesToRgb32; \
  s->YuvPlanesToRgb24 = NS::YuvPlanesToRgb24; \
  s->YuvPlanesToRgb16 = NS::YuvPlanesToRgb16; \
  s->YuvPlanesToRgb15 = NS::YuvPlanesToRgb15;
  COLORCONV_SET_PLANES_TO_RGB(scalar)
  s->Yuy2ToRgb32 = scalar::Yuy2ToRgb32;
  s->Yuy2ToRgb24 = scalar::Yuy2ToRgb24;
  s->UyvyToRgb32 = scalar::UyvyToRgb32;
  s->UyvyToRgb24 = scalar::UyvyToRgb24;
  // The 4:2:0 group is a chain: MMXEXT, else 3DNow!, else MMX.
  if (features & CPU_MMXEXT) {
    COLORCONV_SET_PLANES_TO_RGB(mmxext)
  } else if (features & CPU_3DNOW) {
    COLORCONV_SET_PLANES_TO_RGB(amd3dnow)
  } else if (features & CPU_MMX) {
    COLORCONV_SET_PLANES_TO_RGB(mmx)
  }
  // The RG32 destination: the first present of AVX-512, AVX2, SSE2, then as
  // above.
  if (features & CPU_AVX512VBMI)
    s->YuvPlanesToRgb32 = avx512::YuvPlanesToRgb32;
  else if (features & CPU_AVX2)
    s->YuvPlanesToRgb32 = avx2::YuvPlanesToRgb32;
  else if (features & CPU_SSE2)
    s->YuvPlanesToRgb32 = sse2::YuvPlanesToRgb32;
#undef COLORCONV_SET_PLANES_TO_RGB
}

// Each Select function has its own once flag, so calling it again, directly or through
// EnsureKernelSelection, leaves its table as first filled.
void SelectRgbToRgbKernels() {
  static std::once_flag done;
  std::call_once(
      done, [] { FillRgbToRgbSlots(GetCpuFeatureFlags(), &g_rgbToRgbSlots); });
}

void SelectYuvToYuvKernels() {
  static std::once_flag done;
  std::call_once(
      done, [] { FillYuvToYuvSlots(GetCpuFeatureFlags(), &g_yuvToYuvSlots); });
}

void SelectRgbToYuvKernels() {
  static std::once_flag done;
  std::call_once(
      done, [] { FillRgbToYuvSlots(GetCpuFeatureFlags(), &g_rgbToYuvSlots); });
}

void InitYuvToRgbTables() {
  static std::once_flag done;
  std::call_once(
      done, [] { FillYuvToRgbSlots(GetCpuFeatureFlags(), &g_yuvToRgbSlots); });
}

void EnsureKernelSelection() {
  // call_once makes a second thread wait until the first has filled every
  // slot, so no converter is ever handed out with empty slots.
  static std::once_flag selected;
  // The four tables are independent of each other; they all read the same once-computed feature
  // word.
  std::call_once(selected, [] {
    SelectRgbToRgbKernels();
    SelectYuvToYuvKernels();
    SelectRgbToYuvKernels();
    InitYuvToRgbTables();
  });
}

}  // namespace colorconv
