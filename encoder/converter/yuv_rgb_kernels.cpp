// The YUV-to-RGB kernels: the scalar reference (the lookup tables of
// yuv_rgb_tables.h, an arithmetic shift by 6 and a clamp to 0..255) and the
// wrappers that give the SIMD variants the same edges.
//
// A pixel is written only together with the chroma that serves it, and that
// chroma is read only from the region: a 4:2:0 kernel writes the complete
// 2 x 2 blocks (an odd last column and an odd last row in walking order
// stay unwritten), a packed 4:2:2 kernel the complete pixel pairs. With
// flip the RGB side is walked from its last row up; the YUV side is always
// read top to bottom.
#include <cstddef>
#include <cstdint>

#include "converter/kernel_rows.h"
#include "converter/kernels.h"
#include "converter/rgb_pixels.h"
#include "converter/simd_cores.h"
#include "converter/yuv_rgb_tables.h"

namespace colorconv {
namespace {

inline int Clamp(int x) { return x < 0 ? 0 : x > 255 ? 255 : x; }

// The three chroma terms of one U, V pair: blue, the sum of both green
// terms (subtracted), red.
struct ChromaTerms {
  int ub, guv, vr;
  ChromaTerms(int u, int v)
      : ub(TableUB[u]), guv(TableUG[u] + TableVG[v]), vr(TableVR[v]) {}
};

template <class D>
inline void PutPixel(uint8_t* p, int y, const ChromaTerms& c) {
  const int yy = TableY[y];
  D::Write(p, Clamp((yy + c.vr) >> 6), Clamp((yy - c.guv) >> 6),
           Clamp((yy + c.ub) >> 6));
}

// RGB rows d0, d1 from luma rows y0, y1 and one chroma row, the complete
// blocks from column x0 (even) to the width.
template <class D>
void PlanesRowPair(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                   const uint8_t* v, uint8_t* d0, uint8_t* d1, int x0,
                   int width) {
  for (int j = x0 >> 1; 2 * j + 1 < width; ++j) {
    const ChromaTerms c(u[j], v[j]);
    const int x = 2 * j;
    PutPixel<D>(d0 + D::kBpp * x, y0[x], c);
    PutPixel<D>(d0 + D::kBpp * (x + 1), y0[x + 1], c);
    PutPixel<D>(d1 + D::kBpp * x, y1[x], c);
    PutPixel<D>(d1 + D::kBpp * (x + 1), y1[x + 1], c);
  }
}

// 4:2:0 to RGB. With a core, the blocks of kBlock pixels of every row pair
// go to the core and the rest of the columns to the scalar rows.
template <class D, auto Core, int kBlock>
void PlanesToRgb(const YuvPlanes* s, uint8_t* dst, int dstStride, int width,
                 int height, int flip) {
  if (width <= 0 || height <= 0) return;
  const ptrdiff_t ds = WalkRows(dst, dstStride, height, flip);
  const int rowPairs = height >> 1;
  if (rowPairs == 0) return;
  const ptrdiff_t ys = s->y.stride, us = s->u.stride, vs = s->v.stride;
  int x0 = 0;
  if constexpr (kBlock > 0) {
    const int blocks = width / kBlock;
    if (blocks > 0) {
      Core(s->y.data, s->y.stride, s->u.data, s->u.stride, s->v.data,
           s->v.stride, dst, static_cast<int>(ds), rowPairs, blocks);
      x0 = blocks * kBlock;
    }
  }
  if (x0 + 1 >= width) return;
  for (int r = 0; r < rowPairs; ++r)
    PlanesRowPair<D>(s->y.data + ys * (2 * r), s->y.data + ys * (2 * r + 1),
                     s->u.data + us * r, s->v.data + vs * r, dst + ds * (2 * r),
                     dst + ds * (2 * r + 1), x0, width);
}

// Packed 4:2:2 to RGB: the pixel pairs of every row.
template <class P, class D>
void PackedToRgb(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
                 int width, int height, int flip) {
  if (width <= 0 || height <= 0) return;
  const ptrdiff_t ds = WalkRows(dst, dstStride, height, flip);
  for (int i = 0; i < height; ++i) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(srcStride) * i;
    uint8_t* d = dst + ds * i;
    for (int k = 0; 2 * k + 1 < width; ++k) {
      const uint8_t* q = s + 4 * k;
      const ChromaTerms c(q[P::kU], q[P::kV]);
      PutPixel<D>(d + D::kBpp * 2 * k, q[P::kY0], c);
      PutPixel<D>(d + D::kBpp * (2 * k + 1), q[P::kY1], c);
    }
  }
}

}  // namespace

#define COLORCONV_PLANES_TO_RGB_VARIANTS(NS, CORE, BLOCK)                     \
  namespace NS {                                                              \
  void YuvPlanesToRgb32(const YuvPlanes* s, uint8_t* d, int ds, int w, int h, \
                        int f) {                                              \
    PlanesToRgb<Rgb32Fmt, CORE(PlanesToRgb32RowPairs), BLOCK>(s, d, ds, w, h, \
                                                              f);             \
  }                                                                           \
  void YuvPlanesToRgb24(const YuvPlanes* s, uint8_t* d, int ds, int w, int h, \
                        int f) {                                              \
    PlanesToRgb<Rgb24Fmt, CORE(PlanesToRgb24RowPairs), BLOCK>(s, d, ds, w, h, \
                                                              f);             \
  }                                                                           \
  void YuvPlanesToRgb16(const YuvPlanes* s, uint8_t* d, int ds, int w, int h, \
                        int f) {                                              \
    PlanesToRgb<Rgb16Fmt, CORE(PlanesToRgb16RowPairs), BLOCK>(s, d, ds, w, h, \
                                                              f);             \
  }                                                                           \
  void YuvPlanesToRgb15(const YuvPlanes* s, uint8_t* d, int ds, int w, int h, \
                        int f) {                                              \
    PlanesToRgb<Rgb15Fmt, CORE(PlanesToRgb15RowPairs), BLOCK>(s, d, ds, w, h, \
                                                              f);             \
  }                                                                           \
  }

COLORCONV_PLANES_TO_RGB_VARIANTS(scalar, COLORCONV_NO_CORE, 0)
COLORCONV_PLANES_TO_RGB_VARIANTS(mmx, COLORCONV_MMX_CORE,
                                 mmxcore::kPlanesToRgbBlock)
COLORCONV_PLANES_TO_RGB_VARIANTS(mmxext, COLORCONV_MMXEXT_CORE,
                                 mmxcore::kPlanesToRgbBlock)
COLORCONV_PLANES_TO_RGB_VARIANTS(amd3dnow, COLORCONV_3DNOW_CORE,
                                 mmxcore::kPlanesToRgbBlock)

// SSE2, AVX2 and AVX-512 have the RG32 destination alone.
#define COLORCONV_PLANES_TO_RGB32_VARIANT(NS, CORE, BLOCK)                    \
  namespace NS {                                                              \
  void YuvPlanesToRgb32(const YuvPlanes* s, uint8_t* d, int ds, int w, int h, \
                        int f) {                                              \
    PlanesToRgb<Rgb32Fmt, CORE(PlanesToRgb32RowPairs), BLOCK>(s, d, ds, w, h, \
                                                              f);             \
  }                                                                           \
  }

COLORCONV_PLANES_TO_RGB32_VARIANT(sse2, COLORCONV_SSE2_CORE,
                                  sse2core::kPlanesToRgbBlock)
COLORCONV_PLANES_TO_RGB32_VARIANT(avx2, COLORCONV_AVX2_CORE,
                                  avx2core::kPlanesToRgbBlock)
COLORCONV_PLANES_TO_RGB32_VARIANT(avx512, COLORCONV_AVX512_CORE,
                                  avx512core::kPlanesToRgbBlock)

namespace scalar {
void Yuy2ToRgb32(const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h,
                 int f) {
  PackedToRgb<Yuy2Pos, Rgb32Fmt>(s, ss, d, ds, w, h, f);
}
void Yuy2ToRgb24(const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h,
                 int f) {
  PackedToRgb<Yuy2Pos, Rgb24Fmt>(s, ss, d, ds, w, h, f);
}
void UyvyToRgb32(const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h,
                 int f) {
  PackedToRgb<UyvyPos, Rgb32Fmt>(s, ss, d, ds, w, h, f);
}
void UyvyToRgb24(const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h,
                 int f) {
  PackedToRgb<UyvyPos, Rgb24Fmt>(s, ss, d, ds, w, h, f);
}
}  // namespace scalar

}  // namespace colorconv
