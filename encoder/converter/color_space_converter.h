// The colour-space converter: turns one rectangular region of a video frame
// from one pixel layout into another. Internal to the encoder library; the
// H.264 back ends call the three free functions below.
//
// Conventions:
// 1. A converter is made for one (source, destination) pair of
//    ColorFormatCode values (libvqencoder.h) and keeps it for its life; it
//    is freed only by DestroyColorSpaceConverter.
// 2. Buffers: a base address, a stride in bytes (signed), a buffer height in
//    rows and the region's top-left corner (x, y) in pixels on each side;
//    the region's width and height are common to both. 4:2:0 buffers are
//    contiguous: Y at base (stride S), the first chroma plane at S x H, the
//    second at S x H x 5 / 4, both with stride S / 2 (I420: U then V).
//    NV12: Y at base, the interleaved U, V plane at S x H, both stride S.
// 3. flags bit 0 (CONVERT_SRC_BOTTOM_UP): the source stores its rows
//    bottom-up; bit 1 (CONVERT_DST_BOTTOM_UP): the destination does. Exactly
//    one of them set turns the picture upside down, so a bottom-up RGB
//    capture becomes an upright I420 picture.
// 4. Results are 1/0 and pointer/NULL. A conversion writes only the
//    destination region and allocates nothing. A width or height of 0 or
//    less writes nothing and counts as done. Odd sizes: among YUV layouts
//    luma for every pixel and chroma from complete blocks (an odd last
//    packed row from 4:2:0 takes the last chroma row); RGB to 4:2:0 or
//    packed 4:2:2 and YUV to RGB only where a complete block serves the
//    pixel (planes.h).
// 5. Threads: a converter has no lock; one converter is used by one thread
//    at a time, different converters on any threads at once. Creation is
//    thread-safe (the one-time kernel selection finishes before any
//    converter is returned).
//
// A back end that encodes I420 from a captured frame of `colorFormat`:
//   CColorSpaceConverter* c = CreateColorSpaceConverter(colorFormat, 7);
//   if (c == NULL) -> the encoder cannot take this format
//   per frame: ConvertColorSpace(c, frame, srcStride, width, height, 0, 0,
//                                i420, width, width, height, 0, 0,
//                                width, height,
//                                rgb ? CONVERT_SRC_BOTTOM_UP : 0);
//   (i420 holds width x height x 3 / 2 bytes; RGB captures are bottom-up)
//   DestroyColorSpaceConverter(c);
#ifndef KESTRIUM_ENCODER_CONVERTER_COLOR_SPACE_CONVERTER_H_
#define KESTRIUM_ENCODER_CONVERTER_COLOR_SPACE_CONVERTER_H_

#include <cstdint>

#include "converter/format_table.h"

enum : int {
  CONVERT_SRC_BOTTOM_UP = 1,
  CONVERT_DST_BOTTOM_UP = 2,
};

class CColorSpaceConverter {
 public:
  // Both formats "UNKN", no conversion; runs the one-time kernel selection
  // if no converter has been constructed before.
  CColorSpaceConverter();
  virtual ~CColorSpaceConverter() = default;

  CColorSpaceConverter(const CColorSpaceConverter&) = delete;
  CColorSpaceConverter& operator=(const CColorSpaceConverter&) = delete;

  // Selects the conversion of a FOURCC pair: 1 when the pair is in the
  // table (or equals the current pair), 0 otherwise with the object
  // unchanged.
  int SetFormats(uint32_t sourceFourcc, uint32_t destinationFourcc);

  // The arguments of ConvertColorSpace. 0 without a selected conversion,
  // else 1.
  int Convert(const unsigned char* src, int srcStride, int srcWidth,
              int srcHeight, int srcX, int srcY, unsigned char* dst,
              int dstStride, int dstWidth, int dstHeight, int dstX, int dstY,
              int width, int height, int flags) const;

  uint32_t sourceFormat() const { return sourceFormat_; }
  uint32_t destinationFormat() const { return destinationFormat_; }

 private:
  uint32_t sourceFormat_;
  uint32_t destinationFormat_;
  colorconv::PairConvertFn conversion_;
};

// A converter from sourceCode to destinationCode (ColorFormatCode values:
// 1 RGB24, 2 RGB32, 3 YUYV, 4 YVYU, 5 UYVY, 6 VYUY, 7 I420, 8 NV12), or NULL
// when the pair has no conversion or memory runs out. Two codes both
// outside 1..8 give a converter whose convert call always returns 0. Free
// with DestroyColorSpaceConverter. Thread-safe.
CColorSpaceConverter* CreateColorSpaceConverter(uint32_t sourceCode,
                                                uint32_t destinationCode);

// Converts the width x height region at (srcX, srcY) of src into the region
// at (dstX, dstY) of dst (conventions above; srcWidth and dstWidth are not
// used). Returns 1 when converted (also for an empty region), 0 when the
// converter has no conversion. Nothing is validated: the caller passes a
// live converter and regions inside both buffers. Synchronous; src is only
// read.
int ConvertColorSpace(CColorSpaceConverter* converter, const unsigned char* src,
                      int srcStride, int srcWidth, int srcHeight, int srcX,
                      int srcY, unsigned char* dst, int dstStride, int dstWidth,
                      int dstHeight, int dstX, int dstY, int width, int height,
                      int flags);

// Frees a converter; NULL does nothing.
void DestroyColorSpaceConverter(CColorSpaceConverter* converter);

#endif  // KESTRIUM_ENCODER_CONVERTER_COLOR_SPACE_CONVERTER_H_
