// The RGB-to-YUV kernels: the scalar reference (luma and chroma with the
// fixed BT.601 integer coefficients, truncating shifts, no rounding
// addends) and the wrappers that give the SIMD variants the same edges.
#include <cstddef>
#include <cstdint>

#include "converter/kernel_rows.h"
#include "converter/kernels.h"
#include "converter/rgb_pixels.h"
#include "converter/simd_cores.h"

namespace colorconv {
namespace {

inline uint8_t Luma(int r, int g, int b) {
  return static_cast<uint8_t>(((66 * r + 129 * g + 25 * b) >> 8) + 16);
}

template <class F>
inline uint8_t LumaAt(const uint8_t* p) {
  int r, g, b;
  F::Read(p, r, g, b);
  return Luma(r, g, b);
}

// Luma of one row from column x0.
template <class F>
void LumaRow(const uint8_t* s, uint8_t* y, int x0, int width) {
  for (int x = x0; x < width; ++x) y[x] = LumaAt<F>(s + F::kBpp * x);
}

// The two chroma formulas of a 2 x 2 block: from the sums of its four
// pixels (the scalar variant), or, with kAveraged, from the truncated
// averages (sum >> 2) with which the SIMD variants compute in 16 bits.
template <bool kAveraged>
inline void BlockChroma(int sr, int sg, int sb, uint8_t* u, uint8_t* v) {
  if (kAveraged) {
    const int ar = sr >> 2, ag = sg >> 2, ab = sb >> 2;
    *u = static_cast<uint8_t>(((112 * ab - 74 * ag - 38 * ar) >> 8) + 128);
    *v = static_cast<uint8_t>(((112 * ar - 94 * ag - 18 * ab) >> 8) + 128);
  } else {
    *u = static_cast<uint8_t>(((112 * sb - 74 * sg - 38 * sr) >> 10) + 128);
    *v = static_cast<uint8_t>(((112 * sr - 94 * sg - 18 * sb) >> 10) + 128);
  }
}

// Two rows from column x0 (even) to x1: luma and chroma of the complete
// 2 x 2 blocks, chroma from the sums of the four pixels. An odd last column
// is neither read nor written.
template <class F, bool kAveraged = false>
void RowPair(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1,
             uint8_t* u, uint8_t* v, int x0, int x1) {
  int j = x0 >> 1;
  for (; 2 * j + 1 < x1; ++j) {
    const int x = 2 * j;
    int r[4], g[4], b[4];
    F::Read(s0 + F::kBpp * x, r[0], g[0], b[0]);
    F::Read(s0 + F::kBpp * (x + 1), r[1], g[1], b[1]);
    F::Read(s1 + F::kBpp * x, r[2], g[2], b[2]);
    F::Read(s1 + F::kBpp * (x + 1), r[3], g[3], b[3]);
    y0[x] = Luma(r[0], g[0], b[0]);
    y0[x + 1] = Luma(r[1], g[1], b[1]);
    y1[x] = Luma(r[2], g[2], b[2]);
    y1[x + 1] = Luma(r[3], g[3], b[3]);
    BlockChroma<kAveraged>(r[0] + r[1] + r[2] + r[3], g[0] + g[1] + g[2] + g[3],
                           b[0] + b[1] + b[2] + b[3], u + j, v + j);
  }
}

// RGB to 4:2:0. With a core (kBlock pixels per block) columns 0 .. 8k - 1
// get the average-first chroma and the rest the scalar formula, whatever
// the block, so all SIMD variants write the same bytes: the core covers the
// whole blocks, then one more block that ends at 8k and overlaps the last
// one (writing the same bytes again); only a region narrower than one block
// leaves columns below 8k to the scalar rows with averages.
template <class F, auto Core, int kBlock>
void ToPlanes(const uint8_t* src, int srcStride, const YuvPlanes* p, int width,
              int height, int flip) {
  if (width <= 0 || height <= 0) return;
  const ptrdiff_t ss = WalkRows(src, srcStride, height, flip);
  const ptrdiff_t ys = p->y.stride, us = p->u.stride, vs = p->v.stride;
  const int rowPairs = height >> 1;
  int x0 = 0;
  if constexpr (kBlock > 0) {
    const int averagedEnd = width & ~7;
    const int blocks = averagedEnd / kBlock;
    if (blocks > 0 && rowPairs > 0) {
      Core(src, static_cast<int>(ss), p->y.data, p->y.stride, p->u.data,
           p->u.stride, p->v.data, p->v.stride, rowPairs, blocks);
      const int last = averagedEnd - kBlock;
      if (last > (blocks - 1) * kBlock)
        Core(src + F::kBpp * last, static_cast<int>(ss), p->y.data + last,
             p->y.stride, p->u.data + last / 2, p->u.stride,
             p->v.data + last / 2, p->v.stride, rowPairs, 1);
      x0 = averagedEnd;
    }
    if (x0 < averagedEnd) {
      for (int r = 0; r < rowPairs; ++r)
        RowPair<F, true>(src + ss * (2 * r), src + ss * (2 * r + 1),
                         p->y.data + ys * (2 * r), p->y.data + ys * (2 * r + 1),
                         p->u.data + us * r, p->v.data + vs * r, x0,
                         averagedEnd);
      x0 = averagedEnd;
    }
  }
  if (x0 < width) {
    for (int r = 0; r < rowPairs; ++r)
      RowPair<F>(src + ss * (2 * r), src + ss * (2 * r + 1),
                 p->y.data + ys * (2 * r), p->y.data + ys * (2 * r + 1),
                 p->u.data + us * r, p->v.data + vs * r, x0, width);
  }
  // An odd last row (in walking order) has no complete block: it is not
  // read and its luma row is not written.
}

template <class F, auto Core, int kBlock>
void ToGray(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
            int width, int height, int flip) {
  RowKernel<Core, kBlock>(src, srcStride, dst, dstStride, width, height, flip,
                          [width](const uint8_t* s, uint8_t* d, int x0) {
                            LumaRow<F>(s, d, x0, width);
                          });
}

// RGB to packed 4:2:2 from column x0 (even) of one row: chroma of each
// pixel pair from the pair's sums; an unpaired last pixel is neither read
// nor written.
template <class F, class P>
void PackedRow(const uint8_t* s, uint8_t* d, int x0, int width) {
  int k = x0 >> 1;
  for (; 2 * k + 1 < width; ++k) {
    int r0, g0, b0, r1, g1, b1;
    F::Read(s + F::kBpp * 2 * k, r0, g0, b0);
    F::Read(s + F::kBpp * (2 * k + 1), r1, g1, b1);
    const int sr = r0 + r1, sg = g0 + g1, sb = b0 + b1;
    uint8_t* q = d + 4 * k;
    q[P::kY0] = Luma(r0, g0, b0);
    q[P::kY1] = Luma(r1, g1, b1);
    q[P::kU] =
        static_cast<uint8_t>(((112 * sb - 74 * sg - 38 * sr) >> 9) + 128);
    q[P::kV] =
        static_cast<uint8_t>(((112 * sr - 94 * sg - 18 * sb) >> 9) + 128);
  }
}

template <class F, class P, auto Core, int kBlock>
void ToPacked(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
              int width, int height, int flip) {
  RowKernel<Core, kBlock>(src, srcStride, dst, dstStride, width, height, flip,
                          [width](const uint8_t* s, uint8_t* d, int x0) {
                            PackedRow<F, P>(s, d, x0, width);
                          });
}

}  // namespace

#define COLORCONV_RGB_VARIANTS(NS, CORE, BLOCK)                                \
  namespace NS {                                                               \
  void Rgb32ToYuvPlanes(const uint8_t* s, int ss, const YuvPlanes* d, int w,   \
                        int h, int f) {                                        \
    ToPlanes<Rgb32Fmt, CORE(Rgb32RowPairsToPlanes), BLOCK>(s, ss, d, w, h, f); \
  }                                                                            \
  void Rgb24ToYuvPlanes(const uint8_t* s, int ss, const YuvPlanes* d, int w,   \
                        int h, int f) {                                        \
    ToPlanes<Rgb24Fmt, CORE(Rgb24RowPairsToPlanes), BLOCK>(s, ss, d, w, h, f); \
  }                                                                            \
  void Rgb16ToYuvPlanes(const uint8_t* s, int ss, const YuvPlanes* d, int w,   \
                        int h, int f) {                                        \
    ToPlanes<Rgb16Fmt, CORE(Rgb16RowPairsToPlanes), BLOCK>(s, ss, d, w, h, f); \
  }                                                                            \
  void Rgb15ToYuvPlanes(const uint8_t* s, int ss, const YuvPlanes* d, int w,   \
                        int h, int f) {                                        \
    ToPlanes<Rgb15Fmt, CORE(Rgb15RowPairsToPlanes), BLOCK>(s, ss, d, w, h, f); \
  }                                                                            \
  void Rgb32ToGray(const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h, \
                   int f) {                                                    \
    ToGray<Rgb32Fmt, CORE(Rgb32ToGrayRows), BLOCK>(s, ss, d, ds, w, h, f);     \
  }                                                                            \
  void Rgb24ToGray(const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h, \
                   int f) {                                                    \
    ToGray<Rgb24Fmt, CORE(Rgb24ToGrayRows), BLOCK>(s, ss, d, ds, w, h, f);     \
  }                                                                            \
  void Rgb16ToGray(const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h, \
                   int f) {                                                    \
    ToGray<Rgb16Fmt, CORE(Rgb16ToGrayRows), BLOCK>(s, ss, d, ds, w, h, f);     \
  }                                                                            \
  void Rgb15ToGray(const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h, \
                   int f) {                                                    \
    ToGray<Rgb15Fmt, CORE(Rgb15ToGrayRows), BLOCK>(s, ss, d, ds, w, h, f);     \
  }                                                                            \
  }

#define COLORCONV_RGB_PACKED_VARIANTS(NS, CORE, BLOCK)                         \
  namespace NS {                                                               \
  void Rgb32ToYuy2(const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h, \
                   int f) {                                                    \
    ToPacked<Rgb32Fmt, Yuy2Pos, CORE(Rgb32ToYuy2Rows), BLOCK>(s, ss, d, ds, w, \
                                                              h, f);           \
  }                                                                            \
  void Rgb24ToYuy2(const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h, \
                   int f) {                                                    \
    ToPacked<Rgb24Fmt, Yuy2Pos, CORE(Rgb24ToYuy2Rows), BLOCK>(s, ss, d, ds, w, \
                                                              h, f);           \
  }                                                                            \
  void Rgb32ToUyvy(const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h, \
                   int f) {                                                    \
    ToPacked<Rgb32Fmt, UyvyPos, CORE(Rgb32ToUyvyRows), BLOCK>(s, ss, d, ds, w, \
                                                              h, f);           \
  }                                                                            \
  void Rgb24ToUyvy(const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h, \
                   int f) {                                                    \
    ToPacked<Rgb24Fmt, UyvyPos, CORE(Rgb24ToUyvyRows), BLOCK>(s, ss, d, ds, w, \
                                                              h, f);           \
  }                                                                            \
  }

COLORCONV_RGB_VARIANTS(scalar, COLORCONV_NO_CORE, 0)
COLORCONV_RGB_VARIANTS(mmx, COLORCONV_MMX_CORE, mmxcore::kRgbBlock)
COLORCONV_RGB_VARIANTS(mmxext, COLORCONV_MMXEXT_CORE, mmxcore::kRgbBlock)
COLORCONV_RGB_VARIANTS(amd3dnow, COLORCONV_3DNOW_CORE, mmxcore::kRgbBlock)
COLORCONV_RGB_VARIANTS(sse2, COLORCONV_SSE2_CORE, sse2core::kRgbBlock)
COLORCONV_RGB_VARIANTS(avx2, COLORCONV_AVX2_CORE, avx2core::kRgbBlock)

// AVX-512 has RG24 and RG32 to 4:2:0 alone.
namespace avx512 {
void Rgb32ToYuvPlanes(const uint8_t* s, int ss, const YuvPlanes* d, int w,
                      int h, int f) {
  ToPlanes<Rgb32Fmt, COLORCONV_AVX512_CORE(Rgb32RowPairsToPlanes),
           avx512core::kRgbBlock>(s, ss, d, w, h, f);
}
void Rgb24ToYuvPlanes(const uint8_t* s, int ss, const YuvPlanes* d, int w,
                      int h, int f) {
  ToPlanes<Rgb24Fmt, COLORCONV_AVX512_CORE(Rgb24RowPairsToPlanes),
           avx512core::kRgbBlock>(s, ss, d, w, h, f);
}
}  // namespace avx512

COLORCONV_RGB_PACKED_VARIANTS(scalar, COLORCONV_NO_CORE, 0)
COLORCONV_RGB_PACKED_VARIANTS(sse2, COLORCONV_SSE2_CORE, sse2core::kRgbBlock)
COLORCONV_RGB_PACKED_VARIANTS(avx2, COLORCONV_AVX2_CORE, avx2core::kRgbBlock)

}  // namespace colorconv
