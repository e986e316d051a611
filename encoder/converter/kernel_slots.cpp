#include "converter/kernel_slots.h"

#include <mutex>

#include "converter/cpu_features.h"
#include "converter/kernels.h"

namespace colorconv {

YuvToYuvSlots g_yuvToYuvSlots{};
RgbToYuvSlots g_rgbToYuvSlots{};

void FillYuvToYuvSlots(uint32_t features, YuvToYuvSlots* s) {
  // The slot groups of kernels.h; a family sets the groups it has.
#define COLORCONV_SET_YUY2_420(NS)             \
  s->Yuy2ToYuvPlanes = NS::Yuy2ToYuvPlanes;    \
  s->YvyuToYuvPlanes = NS::YvyuToYuvPlanes;    \
  s->Yuy2ToNv12 = NS::Yuy2ToNv12;
#define COLORCONV_SET_UYVY_420(NS)             \
  s->UyvyToYuvPlanes = NS::UyvyToYuvPlanes;    \
  s->VyuyToYuvPlanes = NS::VyuyToYuvPlanes;    \
  s->UyvyToNv12 = NS::UyvyToNv12;
#define COLORCONV_SET_TO_PACKED(NS)            \
  s->YuvPlanesToYuy2 = NS::YuvPlanesToYuy2;    \
  s->YuvPlanesToYvyu = NS::YuvPlanesToYvyu;    \
  s->YuvPlanesToUyvy = NS::YuvPlanesToUyvy;    \
  s->YuvPlanesToVyuy = NS::YuvPlanesToVyuy;    \
  s->Nv12ToYuy2 = NS::Nv12ToYuy2;              \
  s->Nv12ToUyvy = NS::Nv12ToUyvy;
#define COLORCONV_SET_PACKED_ROWS(NS)          \
  s->Yuy2ToGray = NS::Yuy2ToGray;              \
  s->UyvyToGray = NS::UyvyToGray;              \
  s->SwapYuy2Uyvy = NS::SwapYuy2Uyvy;
  COLORCONV_SET_YUY2_420(scalar)
  COLORCONV_SET_UYVY_420(scalar)
  COLORCONV_SET_TO_PACKED(scalar)
  COLORCONV_SET_PACKED_ROWS(scalar)
  if (features & CPU_MMX) {
    COLORCONV_SET_YUY2_420(mmx)
    COLORCONV_SET_UYVY_420(mmx)
    COLORCONV_SET_TO_PACKED(mmx)
    COLORCONV_SET_PACKED_ROWS(mmx)
  }
  if (features & CPU_3DNOW) {
    COLORCONV_SET_YUY2_420(amd3dnow)
    COLORCONV_SET_UYVY_420(amd3dnow)
  }
  if (features & CPU_MMXEXT) {
    COLORCONV_SET_YUY2_420(mmxext)
    COLORCONV_SET_UYVY_420(mmxext)
  }
  if (features & CPU_SSE2) {
    COLORCONV_SET_YUY2_420(sse2)
    COLORCONV_SET_UYVY_420(sse2)
    COLORCONV_SET_TO_PACKED(sse2)
    COLORCONV_SET_PACKED_ROWS(sse2)
  }
  if (features & CPU_AVX2) {
    COLORCONV_SET_YUY2_420(avx2)
    COLORCONV_SET_UYVY_420(avx2)
    COLORCONV_SET_TO_PACKED(avx2)
    COLORCONV_SET_PACKED_ROWS(avx2)
  }
#undef COLORCONV_SET_YUY2_420
#undef COLORCONV_SET_UYVY_420
#undef COLORCONV_SET_TO_PACKED
#undef COLORCONV_SET_PACKED_ROWS
}

void FillRgbToYuvSlots(uint32_t features, RgbToYuvSlots* s) {
#define COLORCONV_SET_RGB(NS)                    \
  s->Rgb32ToYuvPlanes = NS::Rgb32ToYuvPlanes;    \
  s->Rgb24ToYuvPlanes = NS::Rgb24ToYuvPlanes;    \
  s->Rgb16ToYuvPlanes = NS::Rgb16ToYuvPlanes;    \
  s->Rgb15ToYuvPlanes = NS::Rgb15ToYuvPlanes;    \
  s->Rgb32ToGray = NS::Rgb32ToGray;              \
  s->Rgb24ToGray = NS::Rgb24ToGray;              \
  s->Rgb16ToGray = NS::Rgb16ToGray;              \
  s->Rgb15ToGray = NS::Rgb15ToGray;
#define COLORCONV_SET_RGB_PACKED(NS)             \
  s->Rgb32ToYuy2 = NS::Rgb32ToYuy2;              \
  s->Rgb24ToYuy2 = NS::Rgb24ToYuy2;              \
  s->Rgb32ToUyvy = NS::Rgb32ToUyvy;              \
  s->Rgb24ToUyvy = NS::Rgb24ToUyvy;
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
  if (features & CPU_AVX2) {
    COLORCONV_SET_RGB_PACKED(avx2)
  } else if (features & CPU_SSE2) {
    COLORCONV_SET_RGB_PACKED(sse2)
  }
#undef COLORCONV_SET_RGB
#undef COLORCONV_SET_RGB_PACKED
}

void SelectYuvToYuvKernels() {
  static std::once_flag done;
  std::call_once(done, [] {
    FillYuvToYuvSlots(GetCpuFeatureFlags(), &g_yuvToYuvSlots);
  });
}

void SelectRgbToYuvKernels() {
  static std::once_flag done;
  std::call_once(done, [] {
    FillRgbToYuvSlots(GetCpuFeatureFlags(), &g_rgbToYuvSlots);
  });
}

void EnsureKernelSelection() {
  // call_once makes a second thread wait until the first has filled every
  // slot, so no converter is ever handed out with empty slots.
  static std::once_flag selected;
  std::call_once(selected, [] {
    SelectYuvToYuvKernels();
    SelectRgbToYuvKernels();
  });
}

}  // namespace colorconv
