// The RGB-among-RGB kernels: the scalar reference (each pixel read into
// 8-bit components and written in the other layout, rgb_pixels.h) and the
// wrappers that give the SIMD variants the same edges: a core converts the
// whole blocks of every row, the scalar code the rest of the row, so every
// variant writes every pixel of the region and nothing else. With flip the
// source is read from the region's last row up.
#include <cstddef>
#include <cstdint>

#include "converter/kernel_rows.h"
#include "converter/kernels.h"
#include "converter/rgb_pixels.h"
#include "converter/simd_cores.h"

namespace colorconv {
namespace {

template <class S, class D>
void ConvertRow(const uint8_t* s, uint8_t* d, int x0, int width) {
  for (int x = x0; x < width; ++x) {
    int r, g, b;
    S::Read(s + S::kBpp * x, r, g, b);
    D::Write(d + D::kBpp * x, r, g, b);
  }
}

template <class S, class D, auto Core, int kBlock>
void Convert(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
             int width, int height, int flip) {
  RowKernel<Core, kBlock>(src, srcStride, dst, dstStride, width, height, flip,
                          [width](const uint8_t* s, uint8_t* d, int x0) {
                            ConvertRow<S, D>(s, d, x0, width);
                          });
}

}  // namespace

// Each variant family instantiates the wrappers with its own cores: CORE
// names a core of the family (kernel_rows.h), BLOCK its block in pixels (0
// for the scalar variant).
#define COLORCONV_RGB_RGB_VARIANT(NAME, S, D, CORE, BLOCK, BLOCK_NAME)         \
  void NAME(const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h,        \
            int f) {                                                           \
    Convert<S, D, CORE(NAME##Rows), BLOCK(BLOCK_NAME)>(s, ss, d, ds, w, h, f); \
  }

#define COLORCONV_RGB_BYTES_VARIANTS(NS, CORE, BLOCK)                      \
  namespace NS {                                                           \
  COLORCONV_RGB_RGB_VARIANT(Rgb24ToRgb32, Rgb24Fmt, Rgb32Fmt, CORE, BLOCK, \
                            kRgb24ToRgb32Block)                            \
  COLORCONV_RGB_RGB_VARIANT(Rgb32ToRgb24, Rgb32Fmt, Rgb24Fmt, CORE, BLOCK, \
                            kRgb32ToRgb24Block)                            \
  COLORCONV_RGB_RGB_VARIANT(Rgb24ToRgb16, Rgb24Fmt, Rgb16Fmt, CORE, BLOCK, \
                            kRgbToWordsBlock)                              \
  COLORCONV_RGB_RGB_VARIANT(Rgb24ToRgb15, Rgb24Fmt, Rgb15Fmt, CORE, BLOCK, \
                            kRgbToWordsBlock)                              \
  COLORCONV_RGB_RGB_VARIANT(Rgb16ToRgb24, Rgb16Fmt, Rgb24Fmt, CORE, BLOCK, \
                            kWordsToRgb24Block)                            \
  COLORCONV_RGB_RGB_VARIANT(Rgb15ToRgb24, Rgb15Fmt, Rgb24Fmt, CORE, BLOCK, \
                            kWordsToRgb24Block)                            \
  }

#define COLORCONV_RGB_WORDS_VARIANTS(NS, CORE, BLOCK)                      \
  namespace NS {                                                           \
  COLORCONV_RGB_RGB_VARIANT(Rgb15ToRgb16, Rgb15Fmt, Rgb16Fmt, CORE, BLOCK, \
                            kRgbWordsBlock)                                \
  COLORCONV_RGB_RGB_VARIANT(Rgb16ToRgb15, Rgb16Fmt, Rgb15Fmt, CORE, BLOCK, \
                            kRgbWordsBlock)                                \
  COLORCONV_RGB_RGB_VARIANT(Rgb16ToRgb32, Rgb16Fmt, Rgb32Fmt, CORE, BLOCK, \
                            kWordsToRgb32Block)                            \
  COLORCONV_RGB_RGB_VARIANT(Rgb15ToRgb32, Rgb15Fmt, Rgb32Fmt, CORE, BLOCK, \
                            kWordsToRgb32Block)                            \
  }

#define COLORCONV_RGB32_TO_WORDS_VARIANTS(NS, CORE, BLOCK)                 \
  namespace NS {                                                           \
  COLORCONV_RGB_RGB_VARIANT(Rgb32ToRgb16, Rgb32Fmt, Rgb16Fmt, CORE, BLOCK, \
                            kRgbToWordsBlock)                              \
  COLORCONV_RGB_RGB_VARIANT(Rgb32ToRgb15, Rgb32Fmt, Rgb15Fmt, CORE, BLOCK, \
                            kRgbToWordsBlock)                              \
  }

#define COLORCONV_NO_BLOCK(name) 0
#define COLORCONV_MMX_BLOCK(name) mmxcore::name
#define COLORCONV_SSE2_BLOCK(name) sse2core::name
#define COLORCONV_AVX2_BLOCK(name) avx2core::name
#define COLORCONV_AVX512_BLOCK(name) avx512core::name

COLORCONV_RGB_BYTES_VARIANTS(scalar, COLORCONV_NO_CORE, COLORCONV_NO_BLOCK)
COLORCONV_RGB_WORDS_VARIANTS(scalar, COLORCONV_NO_CORE, COLORCONV_NO_BLOCK)
COLORCONV_RGB32_TO_WORDS_VARIANTS(scalar, COLORCONV_NO_CORE, COLORCONV_NO_BLOCK)

COLORCONV_RGB_BYTES_VARIANTS(mmx, COLORCONV_MMX_CORE, COLORCONV_MMX_BLOCK)
COLORCONV_RGB_WORDS_VARIANTS(mmx, COLORCONV_MMX_CORE, COLORCONV_MMX_BLOCK)
COLORCONV_RGB32_TO_WORDS_VARIANTS(mmx, COLORCONV_MMX_CORE, COLORCONV_MMX_BLOCK)

COLORCONV_RGB_BYTES_VARIANTS(mmxext, COLORCONV_MMXEXT_CORE, COLORCONV_MMX_BLOCK)
COLORCONV_RGB32_TO_WORDS_VARIANTS(mmxext, COLORCONV_MMXEXT_CORE,
                                  COLORCONV_MMX_BLOCK)

COLORCONV_RGB_WORDS_VARIANTS(sse2, COLORCONV_SSE2_CORE, COLORCONV_SSE2_BLOCK)
COLORCONV_RGB32_TO_WORDS_VARIANTS(sse2, COLORCONV_SSE2_CORE,
                                  COLORCONV_SSE2_BLOCK)
namespace sse2 {
COLORCONV_RGB_RGB_VARIANT(Rgb32ToRgb24, Rgb32Fmt, Rgb24Fmt, COLORCONV_SSE2_CORE,
                          COLORCONV_SSE2_BLOCK, kRgb32ToRgb24Block)
}  // namespace sse2

COLORCONV_RGB32_TO_WORDS_VARIANTS(avx2, COLORCONV_AVX2_CORE,
                                  COLORCONV_AVX2_BLOCK)
namespace avx2 {
COLORCONV_RGB_RGB_VARIANT(Rgb32ToRgb24, Rgb32Fmt, Rgb24Fmt, COLORCONV_AVX2_CORE,
                          COLORCONV_AVX2_BLOCK, kRgb32ToRgb24Block)
}  // namespace avx2
namespace avx512 {
COLORCONV_RGB_RGB_VARIANT(Rgb32ToRgb24, Rgb32Fmt, Rgb24Fmt,
                          COLORCONV_AVX512_CORE, COLORCONV_AVX512_BLOCK,
                          kRgb32ToRgb24Block)
}  // namespace avx512

}  // namespace colorconv
