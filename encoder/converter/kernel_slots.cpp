#include "converter/kernel_slots.h"

#include <mutex>

#include "converter/cpu_features.h"
#include "converter/kernels.h"

namespace colorconv {

YuvToYuvSlots g_yuvToYuvSlots{};
RgbToYuvSlots g_rgbToYuvSlots{};

void FillYuvToYuvSlots(uint32_t features, YuvToYuvSlots* s) {
#define COLORCONV_SET_420(NS)                  \
  s->Yuy2ToYuvPlanes = NS::Yuy2ToYuvPlanes;    \
  s->YvyuToYuvPlanes = NS::YvyuToYuvPlanes;    \
  s->UyvyToYuvPlanes = NS::UyvyToYuvPlanes;    \
  s->VyuyToYuvPlanes = NS::VyuyToYuvPlanes;    \
  s->Yuy2ToNv12 = NS::Yuy2ToNv12;              \
  s->UyvyToNv12 = NS::UyvyToNv12;
#define COLORCONV_SET_OTHER(NS)                \
  s->YuvPlanesToYuy2 = NS::YuvPlanesToYuy2;    \
  s->YuvPlanesToYvyu = NS::YuvPlanesToYvyu;    \
  s->YuvPlanesToUyvy = NS::YuvPlanesToUyvy;    \
  s->YuvPlanesToVyuy = NS::YuvPlanesToVyuy;    \
  s->Nv12ToYuy2 = NS::Nv12ToYuy2;              \
  s->Nv12ToUyvy = NS::Nv12ToUyvy;              \
  s->Yuy2ToGray = NS::Yuy2ToGray;              \
  s->UyvyToGray = NS::UyvyToGray;              \
  s->SwapYuy2Uyvy = NS::SwapYuy2Uyvy;
  COLORCONV_SET_420(scalar)
  COLORCONV_SET_OTHER(scalar)
  if (features & CPU_MMX) {
    COLORCONV_SET_420(mmx)
    COLORCONV_SET_OTHER(mmx)
  }
  if (features & CPU_3DNOW) {
    COLORCONV_SET_420(amd3dnow)
  }
  if (features & CPU_MMXEXT) {
    COLORCONV_SET_420(mmxext)
  }
  if (features & CPU_SSE2) {
    s->Yuy2ToYuvPlanes = sse2::Yuy2ToYuvPlanes;
    s->YvyuToYuvPlanes = sse2::YvyuToYuvPlanes;
    s->Yuy2ToNv12 = sse2::Yuy2ToNv12;
    s->Yuy2ToGray = sse2::Yuy2ToGray;
    s->UyvyToGray = sse2::UyvyToGray;
    s->SwapYuy2Uyvy = sse2::SwapYuy2Uyvy;
  }
#undef COLORCONV_SET_420
#undef COLORCONV_SET_OTHER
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
  COLORCONV_SET_RGB(scalar)
  s->Rgb32ToYuy2 = scalar::Rgb32ToYuy2;
  s->Rgb24ToYuy2 = scalar::Rgb24ToYuy2;
  s->Rgb32ToUyvy = scalar::Rgb32ToUyvy;
  s->Rgb24ToUyvy = scalar::Rgb24ToUyvy;
  if (features & CPU_MMXEXT) {
    COLORCONV_SET_RGB(mmxext)
  } else if (features & CPU_3DNOW) {
    COLORCONV_SET_RGB(amd3dnow)
  } else if (features & CPU_MMX) {
    COLORCONV_SET_RGB(mmx)
  }
#undef COLORCONV_SET_RGB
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
