// Copies without conversion: the block and plane copies and the same-layout
// conversions built on them.
#ifndef KESTRIUM_ENCODER_CONVERTER_PLANE_COPY_H_
#define KESTRIUM_ENCODER_CONVERTER_PLANE_COPY_H_

#include <cstdint>

#include "converter/planes.h"

namespace colorconv {

enum class CopyPath {
  kSse128,   // 128-byte steps of aligned 16-byte moves, prefetching ahead
  kMmx64,    // 64-byte steps of 8-byte moves
  kLibrary,  // memcpy
};

// How CopyBlock moves n bytes with this feature word and these addresses.
CopyPath ChooseCopyPath(uint32_t features, const void* dst, const void* src,
                        uint32_t n);

// n bytes; the areas do not overlap.
void CopyBlock(uint8_t* dst, const uint8_t* src, uint32_t n);

// rows rows of rowBytes bytes; one block copy when both strides equal
// rowBytes and flip is 0. With flip the first destination row receives the
// last source row. rows <= 0 copies nothing.
void CopyPlane(uint8_t* dst, const uint8_t* src, int dstStride, int srcStride,
               uint32_t rowBytes, int rows, uint8_t flip);

// Same-layout copies at 4, 3 and 2 bytes per pixel.
void CopyPixels32(const uint8_t* src, int srcStride, uint8_t* dst,
                  int dstStride, int width, int height, int flip);
void CopyPixels24(const uint8_t* src, int srcStride, uint8_t* dst,
                  int dstStride, int width, int height, int flip);
void CopyPixels16(const uint8_t* src, int srcStride, uint8_t* dst,
                  int dstStride, int width, int height, int flip);
// Y width x height; U and V (width >> 1) x (height >> 1).
void CopyYuvPlanes(const YuvPlanes* src, const YuvPlanes* dst, int width,
                   int height, int flip);
// Y width x height; UV (width & ~1) bytes x (height >> 1) rows, so only the
// complete chroma pairs of an odd width are copied.
void CopyNv12Planes(const Nv12Planes* src, const Nv12Planes* dst, int width,
                    int height, int flip);
// The luma plane into a GRAY destination.
void CopyLumaPlane(const PlaneRef* srcY, uint8_t* dst, int dstStride, int width,
                   int height, int flip);

}  // namespace colorconv

#endif  // KESTRIUM_ENCODER_CONVERTER_PLANE_COPY_H_
