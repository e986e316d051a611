// The kernel variants that the kernel slots (kernel_slots.h) point at.
//
// Orientation with flip set: packed 4:2:2 to 4:2:0 or NV12 walks the packed
// source from the region's last row up; 4:2:0 or NV12 to packed fills the
// packed destination from its last row up; GRAY, the byte swap and every
// RGB source walk the source from its last row up; YUV to RGB fills the RGB
// destination from its last row up. The other side is always walked top to
// bottom.
//
// Every variant of a YUV-to-YUV slot writes the same bytes as the scalar
// one. RGB to 4:2:0 SIMD variants (all of them alike, whatever their block)
// compute chroma from block averages (within 1 of the scalar formula) on
// columns 0 .. 8k - 1 and use the scalar formula on the last width mod 8
// columns; their luma equals the scalar luma. Every variant of RGB to GRAY
// and to packed 4:2:2 writes the scalar bytes. Every variant of an RGB
// among RGB slot and of a YUV to RGB slot writes the scalar bytes. The size
// rules of planes.h hold for every variant.
#ifndef KESTRIUM_ENCODER_CONVERTER_KERNELS_H_
#define KESTRIUM_ENCODER_CONVERTER_KERNELS_H_

#include "converter/planes.h"

namespace colorconv {

#define COLORCONV_DECLARE_PACKED_TO_420(Name)                        \
  void Name(const uint8_t* src, int srcStride, const YuvPlanes* dst, \
            int width, int height, int flip);
#define COLORCONV_DECLARE_PACKED_TO_NV12(Name)                        \
  void Name(const uint8_t* src, int srcStride, const Nv12Planes* dst, \
            int width, int height, int flip);
#define COLORCONV_DECLARE_PLANES_TO_PACKED(Name)                          \
  void Name(const YuvPlanes* src, uint8_t* dst, int dstStride, int width, \
            int height, int flip);
#define COLORCONV_DECLARE_NV12_TO_PACKED(Name)                             \
  void Name(const Nv12Planes* src, uint8_t* dst, int dstStride, int width, \
            int height, int flip);
#define COLORCONV_DECLARE_PACKED_TO_PACKED(Name)                            \
  void Name(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, \
            int width, int height, int flip);

// Packed 4:2:2 to 4:2:0 and NV12 from YUY2 byte order: every variant,
// AVX-512 too.
#define COLORCONV_DECLARE_YUY2_TO_420_SET          \
  COLORCONV_DECLARE_PACKED_TO_420(Yuy2ToYuvPlanes) \
  COLORCONV_DECLARE_PACKED_TO_420(YvyuToYuvPlanes) \
  COLORCONV_DECLARE_PACKED_TO_NV12(Yuy2ToNv12)

// The same from UYVY byte order: every variant, AVX-512 too.
#define COLORCONV_DECLARE_UYVY_TO_420_SET          \
  COLORCONV_DECLARE_PACKED_TO_420(UyvyToYuvPlanes) \
  COLORCONV_DECLARE_PACKED_TO_420(VyuyToYuvPlanes) \
  COLORCONV_DECLARE_PACKED_TO_NV12(UyvyToNv12)

// 4:2:0 and NV12 to packed 4:2:2: scalar, MMX, SSE2, AVX2.
#define COLORCONV_DECLARE_TO_PACKED_SET               \
  COLORCONV_DECLARE_PLANES_TO_PACKED(YuvPlanesToYuy2) \
  COLORCONV_DECLARE_PLANES_TO_PACKED(YuvPlanesToYvyu) \
  COLORCONV_DECLARE_PLANES_TO_PACKED(YuvPlanesToUyvy) \
  COLORCONV_DECLARE_PLANES_TO_PACKED(YuvPlanesToVyuy) \
  COLORCONV_DECLARE_NV12_TO_PACKED(Nv12ToYuy2)        \
  COLORCONV_DECLARE_NV12_TO_PACKED(Nv12ToUyvy)

// Packed 4:2:2 to GRAY and the byte swap: scalar, MMX, SSE2, AVX2.
#define COLORCONV_DECLARE_PACKED_ROW_SET         \
  COLORCONV_DECLARE_PACKED_TO_PACKED(Yuy2ToGray) \
  COLORCONV_DECLARE_PACKED_TO_PACKED(UyvyToGray) \
  COLORCONV_DECLARE_PACKED_TO_PACKED(SwapYuy2Uyvy)

// RGB to 4:2:0 and GRAY: every variant; RG24 to 4:2:0 also AVX-512.
#define COLORCONV_DECLARE_RGB_SIMD_SET              \
  COLORCONV_DECLARE_PACKED_TO_420(Rgb32ToYuvPlanes) \
  COLORCONV_DECLARE_PACKED_TO_420(Rgb24ToYuvPlanes) \
  COLORCONV_DECLARE_PACKED_TO_420(Rgb16ToYuvPlanes) \
  COLORCONV_DECLARE_PACKED_TO_420(Rgb15ToYuvPlanes) \
  COLORCONV_DECLARE_PACKED_TO_PACKED(Rgb32ToGray)   \
  COLORCONV_DECLARE_PACKED_TO_PACKED(Rgb24ToGray)   \
  COLORCONV_DECLARE_PACKED_TO_PACKED(Rgb16ToGray)   \
  COLORCONV_DECLARE_PACKED_TO_PACKED(Rgb15ToGray)

// RGB to packed 4:2:2: scalar, SSE2, AVX2.
#define COLORCONV_DECLARE_RGB_PACKED_SET          \
  COLORCONV_DECLARE_PACKED_TO_PACKED(Rgb32ToYuy2) \
  COLORCONV_DECLARE_PACKED_TO_PACKED(Rgb24ToYuy2) \
  COLORCONV_DECLARE_PACKED_TO_PACKED(Rgb32ToUyvy) \
  COLORCONV_DECLARE_PACKED_TO_PACKED(Rgb24ToUyvy)

// RGB among RGB, every byte-wise layout pair (RG24 or RG32 on a side):
// scalar, MMX, MMXEXT; RG32 to RG24 also SSE2, AVX2 and AVX-512.
#define COLORCONV_DECLARE_RGB_BYTES_SET            \
  COLORCONV_DECLARE_PACKED_TO_PACKED(Rgb24ToRgb32) \
  COLORCONV_DECLARE_PACKED_TO_PACKED(Rgb32ToRgb24) \
  COLORCONV_DECLARE_PACKED_TO_PACKED(Rgb24ToRgb16) \
  COLORCONV_DECLARE_PACKED_TO_PACKED(Rgb24ToRgb15) \
  COLORCONV_DECLARE_PACKED_TO_PACKED(Rgb16ToRgb24) \
  COLORCONV_DECLARE_PACKED_TO_PACKED(Rgb15ToRgb24)

// RGB among RGB from 16-bit words to words or RG32: scalar, MMX, SSE2.
#define COLORCONV_DECLARE_RGB_WORDS_SET            \
  COLORCONV_DECLARE_PACKED_TO_PACKED(Rgb15ToRgb16) \
  COLORCONV_DECLARE_PACKED_TO_PACKED(Rgb16ToRgb15) \
  COLORCONV_DECLARE_PACKED_TO_PACKED(Rgb16ToRgb32) \
  COLORCONV_DECLARE_PACKED_TO_PACKED(Rgb15ToRgb32)

// RG32 to 16-bit words: every variant but 3DNow!.
#define COLORCONV_DECLARE_RGB32_TO_WORDS_SET       \
  COLORCONV_DECLARE_PACKED_TO_PACKED(Rgb32ToRgb16) \
  COLORCONV_DECLARE_PACKED_TO_PACKED(Rgb32ToRgb15)

// 4:2:0 to RGB: scalar, MMX, 3DNow!, MMXEXT; to RG32 also SSE2, AVX2 and
// AVX-512.
#define COLORCONV_DECLARE_PLANES_TO_RGB_SET            \
  COLORCONV_DECLARE_PLANES_TO_PACKED(YuvPlanesToRgb32) \
  COLORCONV_DECLARE_PLANES_TO_PACKED(YuvPlanesToRgb24) \
  COLORCONV_DECLARE_PLANES_TO_PACKED(YuvPlanesToRgb16) \
  COLORCONV_DECLARE_PLANES_TO_PACKED(YuvPlanesToRgb15)

// Packed 4:2:2 to RGB: scalar only.
#define COLORCONV_DECLARE_PACKED_TO_RGB_SET       \
  COLORCONV_DECLARE_PACKED_TO_PACKED(Yuy2ToRgb32) \
  COLORCONV_DECLARE_PACKED_TO_PACKED(Yuy2ToRgb24) \
  COLORCONV_DECLARE_PACKED_TO_PACKED(UyvyToRgb32) \
  COLORCONV_DECLARE_PACKED_TO_PACKED(UyvyToRgb24)

namespace scalar {
COLORCONV_DECLARE_RGB_BYTES_SET
COLORCONV_DECLARE_RGB_WORDS_SET
COLORCONV_DECLARE_RGB32_TO_WORDS_SET
COLORCONV_DECLARE_PLANES_TO_RGB_SET
COLORCONV_DECLARE_PACKED_TO_RGB_SET
COLORCONV_DECLARE_YUY2_TO_420_SET
COLORCONV_DECLARE_UYVY_TO_420_SET
COLORCONV_DECLARE_TO_PACKED_SET
COLORCONV_DECLARE_PACKED_ROW_SET
COLORCONV_DECLARE_RGB_SIMD_SET
COLORCONV_DECLARE_RGB_PACKED_SET
}  // namespace scalar

namespace mmx {
COLORCONV_DECLARE_RGB_BYTES_SET
COLORCONV_DECLARE_RGB_WORDS_SET
COLORCONV_DECLARE_RGB32_TO_WORDS_SET
COLORCONV_DECLARE_PLANES_TO_RGB_SET
COLORCONV_DECLARE_YUY2_TO_420_SET
COLORCONV_DECLARE_UYVY_TO_420_SET
COLORCONV_DECLARE_TO_PACKED_SET
COLORCONV_DECLARE_PACKED_ROW_SET
COLORCONV_DECLARE_RGB_SIMD_SET
}  // namespace mmx

namespace amd3dnow {
COLORCONV_DECLARE_PLANES_TO_RGB_SET
COLORCONV_DECLARE_YUY2_TO_420_SET
COLORCONV_DECLARE_UYVY_TO_420_SET
COLORCONV_DECLARE_RGB_SIMD_SET
}  // namespace amd3dnow

namespace mmxext {
COLORCONV_DECLARE_RGB_BYTES_SET
COLORCONV_DECLARE_RGB32_TO_WORDS_SET
COLORCONV_DECLARE_PLANES_TO_RGB_SET
COLORCONV_DECLARE_YUY2_TO_420_SET
COLORCONV_DECLARE_UYVY_TO_420_SET
COLORCONV_DECLARE_RGB_SIMD_SET
}  // namespace mmxext

namespace sse2 {
COLORCONV_DECLARE_RGB_WORDS_SET
COLORCONV_DECLARE_RGB32_TO_WORDS_SET
COLORCONV_DECLARE_YUY2_TO_420_SET
COLORCONV_DECLARE_UYVY_TO_420_SET
COLORCONV_DECLARE_TO_PACKED_SET
COLORCONV_DECLARE_PACKED_ROW_SET
COLORCONV_DECLARE_RGB_SIMD_SET
COLORCONV_DECLARE_RGB_PACKED_SET
COLORCONV_DECLARE_PACKED_TO_PACKED(Rgb32ToRgb24)
COLORCONV_DECLARE_PLANES_TO_PACKED(YuvPlanesToRgb32)
}  // namespace sse2

namespace avx2 {
COLORCONV_DECLARE_YUY2_TO_420_SET
COLORCONV_DECLARE_UYVY_TO_420_SET
COLORCONV_DECLARE_TO_PACKED_SET
COLORCONV_DECLARE_PACKED_ROW_SET
COLORCONV_DECLARE_RGB_SIMD_SET
COLORCONV_DECLARE_RGB_PACKED_SET
COLORCONV_DECLARE_RGB32_TO_WORDS_SET
COLORCONV_DECLARE_PACKED_TO_PACKED(Rgb32ToRgb24)
COLORCONV_DECLARE_PLANES_TO_PACKED(YuvPlanesToRgb32)
}  // namespace avx2

namespace avx512 {
COLORCONV_DECLARE_YUY2_TO_420_SET
COLORCONV_DECLARE_UYVY_TO_420_SET
COLORCONV_DECLARE_PACKED_TO_PACKED(Rgb32ToRgb24)
COLORCONV_DECLARE_PACKED_TO_420(Rgb32ToYuvPlanes)
COLORCONV_DECLARE_PACKED_TO_420(Rgb24ToYuvPlanes)
COLORCONV_DECLARE_PLANES_TO_PACKED(YuvPlanesToRgb32)
}  // namespace avx512

}  // namespace colorconv

#endif  // KESTRIUM_ENCODER_CONVERTER_KERNELS_H_
