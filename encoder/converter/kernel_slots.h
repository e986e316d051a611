// The kernel slots: process-wide pointers to one variant of each kernel,
// filled once from the feature word before the first converter is handed
// out and only read afterwards (from any thread).
#ifndef KESTRIUM_ENCODER_CONVERTER_KERNEL_SLOTS_H_
#define KESTRIUM_ENCODER_CONVERTER_KERNEL_SLOTS_H_

#include <cstdint>

#include "converter/planes.h"

namespace colorconv {

// YUV among YUV. A later feature of the order MMX, 3DNow!, MMXEXT, SSE2,
// AVX2, AVX-512 overrides an earlier one wherever the slot has that
// feature's variant (AVX-512: packed 4:2:2 to 4:2:0 and NV12).
struct YuvToYuvSlots {
  PackedToPlanesFn Yuy2ToYuvPlanes;
  PackedToPlanesFn YvyuToYuvPlanes;
  PackedToPlanesFn UyvyToYuvPlanes;
  PackedToPlanesFn VyuyToYuvPlanes;
  PackedToNv12Fn Yuy2ToNv12;
  PackedToNv12Fn UyvyToNv12;
  PlanesToPackedFn YuvPlanesToYuy2;
  PlanesToPackedFn YuvPlanesToYvyu;
  PlanesToPackedFn YuvPlanesToUyvy;
  PlanesToPackedFn YuvPlanesToVyuy;
  Nv12ToPackedFn Nv12ToYuy2;
  Nv12ToPackedFn Nv12ToUyvy;
  PackedToPackedFn Yuy2ToGray;  // YUY2, YUYV and YVYU sources
  PackedToPackedFn UyvyToGray;  // UYVY and VYUY sources
  PackedToPackedFn SwapYuy2Uyvy;
};

// RGB to YUV. The 4:2:0 and GRAY slots take the first present of AVX2,
// SSE2, MMXEXT, 3DNow!, MMX (RG24 to 4:2:0 AVX-512 before them); the packed
// 4:2:2 slots the first present of AVX2, SSE2, else the scalar variant.
struct RgbToYuvSlots {
  PackedToPlanesFn Rgb32ToYuvPlanes;
  PackedToPlanesFn Rgb24ToYuvPlanes;
  PackedToPlanesFn Rgb16ToYuvPlanes;
  PackedToPlanesFn Rgb15ToYuvPlanes;
  PackedToPackedFn Rgb32ToGray;
  PackedToPackedFn Rgb24ToGray;
  PackedToPackedFn Rgb16ToGray;
  PackedToPackedFn Rgb15ToGray;
  PackedToPackedFn Rgb32ToYuy2;
  PackedToPackedFn Rgb24ToYuy2;
  PackedToPackedFn Rgb32ToUyvy;
  PackedToPackedFn Rgb24ToUyvy;
};

// RGB among RGB. A later feature of the order MMX, MMXEXT, SSE2, AVX2,
// AVX-512 overrides an earlier one wherever the slot has that feature's
// variant.
struct RgbToRgbSlots {
  PackedToPackedFn Rgb24ToRgb32;
  PackedToPackedFn Rgb32ToRgb24;
  PackedToPackedFn Rgb15ToRgb16;
  PackedToPackedFn Rgb16ToRgb15;
  PackedToPackedFn Rgb32ToRgb16;
  PackedToPackedFn Rgb32ToRgb15;
  PackedToPackedFn Rgb24ToRgb16;
  PackedToPackedFn Rgb24ToRgb15;
  PackedToPackedFn Rgb16ToRgb32;
  PackedToPackedFn Rgb15ToRgb32;
  PackedToPackedFn Rgb16ToRgb24;
  PackedToPackedFn Rgb15ToRgb24;
};

// YUV to RGB. The 4:2:0 slots take the first present of MMXEXT, 3DNow!,
// MMX, and the RG32 one the first present of AVX-512, AVX2, SSE2, MMXEXT,
// 3DNow!, MMX; the packed 4:2:2 slots stay scalar.
struct YuvToRgbSlots {
  PlanesToPackedFn YuvPlanesToRgb32;
  PlanesToPackedFn YuvPlanesToRgb24;
  PlanesToPackedFn YuvPlanesToRgb16;
  PlanesToPackedFn YuvPlanesToRgb15;
  PackedToPackedFn Yuy2ToRgb32;
  PackedToPackedFn Yuy2ToRgb24;
  PackedToPackedFn UyvyToRgb32;
  PackedToPackedFn UyvyToRgb24;
};

// The slots themselves: all null until EnsureKernelSelection has run.
extern YuvToYuvSlots g_yuvToYuvSlots;
extern RgbToYuvSlots g_rgbToYuvSlots;
extern RgbToRgbSlots g_rgbToRgbSlots;
extern YuvToRgbSlots g_yuvToRgbSlots;

// What the selection writes for a feature word (pure; for any word).
void FillYuvToYuvSlots(uint32_t features, YuvToYuvSlots* slots);
void FillRgbToYuvSlots(uint32_t features, RgbToYuvSlots* slots);
void FillRgbToRgbSlots(uint32_t features, RgbToRgbSlots* slots);
void FillYuvToRgbSlots(uint32_t features, YuvToRgbSlots* slots);

// Fill the process-wide slots from GetCpuFeatureFlags(); a second call does
// nothing. The YUV-to-RGB lookup tables (yuv_rgb_tables.h) are constants
// of the library, so InitYuvToRgbTables has only its slots to fill.
void SelectRgbToRgbKernels();
void SelectYuvToYuvKernels();
void SelectRgbToYuvKernels();
void InitYuvToRgbTables();

// Runs the whole selection once per process. Every caller returns only
// after it has finished, also when several threads arrive at once.
void EnsureKernelSelection();

}  // namespace colorconv

#endif  // KESTRIUM_ENCODER_CONVERTER_KERNEL_SLOTS_H_
