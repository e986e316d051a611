// Plane references and the argument shapes of the converter's kernels.
//
// A kernel converts one region of width x height pixels. Every pointer
// addresses the region's first row and pixel; strides are signed bytes, so a
// caller may walk a buffer bottom-up by passing its last row and a negative
// stride. flip (bit 0) makes the kernel walk one side from the region's last
// row upward, as each kernel family states in kernels.h.
//
// Sizes shared by every kernel: a width or height of 0 or less writes
// nothing. Odd sizes follow one rule per family in every variant, and
// nothing outside either region is read or written:
// - YUV among YUV: luma is written for every pixel of the region, chroma
//   from complete blocks (2 x 2 for 4:2:0 and NV12, a pixel pair for packed
//   4:2:2). Chroma bytes of a destination that no complete block serves
//   keep their old value, except that 4:2:0 or NV12 to packed gives an odd
//   last row the chroma of the last chroma row, which a 4:2:0 region of odd
//   height has (rows 2m and 2m + 1 share chroma row m, and row 2m is the
//   last).
// - RGB to 4:2:0 and to packed 4:2:2: only complete blocks are read and
//   written, so an odd last column and an odd last row stay as they were,
//   and a width of 1 (or, for 4:2:0, a height of 1) writes nothing. RGB to
//   GRAY writes every pixel.
// - YUV to RGB: an RGB pixel is written only with the chroma of a complete
//   block (an odd last column and an odd last row stay unwritten).
// - RGB among RGB writes every pixel.
#ifndef KESTRIUM_ENCODER_CONVERTER_PLANES_H_
#define KESTRIUM_ENCODER_CONVERTER_PLANES_H_

#include <cstdint>

namespace colorconv {

struct PlaneRef {
  uint8_t* data;
  int32_t stride;
};

// The kernels write U (Cb) through u and V (Cr) through v; the caller puts
// the buffer's planes into them, so one kernel serves YV12 and I420.
struct YuvPlanes {
  PlaneRef y;
  PlaneRef u;
  PlaneRef v;
};

struct Nv12Planes {
  PlaneRef y;
  PlaneRef uv;
};

// Argument shapes.
using PackedToPackedFn = void (*)(const uint8_t* src, int srcStride,
                                  uint8_t* dst, int dstStride, int width,
                                  int height, int flip);
using PackedToPlanesFn = void (*)(const uint8_t* src, int srcStride,
                                  const YuvPlanes* dst, int width, int height,
                                  int flip);
using PackedToNv12Fn = void (*)(const uint8_t* src, int srcStride,
                                const Nv12Planes* dst, int width, int height,
                                int flip);
using PlanesToPackedFn = void (*)(const YuvPlanes* src, uint8_t* dst,
                                  int dstStride, int width, int height,
                                  int flip);
using Nv12ToPackedFn = void (*)(const Nv12Planes* src, uint8_t* dst,
                                int dstStride, int width, int height, int flip);
using PlanesCopyFn = void (*)(const YuvPlanes* src, const YuvPlanes* dst,
                              int width, int height, int flip);
using Nv12CopyFn = void (*)(const Nv12Planes* src, const Nv12Planes* dst,
                            int width, int height, int flip);
using LumaCopyFn = void (*)(const PlaneRef* srcY, uint8_t* dst, int dstStride,
                            int width, int height, int flip);

}  // namespace colorconv

#endif  // KESTRIUM_ENCODER_CONVERTER_PLANES_H_
