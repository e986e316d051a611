// The RGB-to-YUV kernels: the scalar reference (luma and chroma with the
// fixed BT.601 integer coefficients, truncating shifts, no rounding
// addends) and the wrappers that give the SIMD variants the same edges.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "converter/kernel_rows.h"
#include "converter/kernels.h"
#include "converter/simd_cores.h"

namespace colorconv {
namespace {

// Source layouts: 8-bit components of one pixel. RGB32 and RGB24 both
// store B, G, R first (RGB32's fourth byte is ignored).
template <int kBytesPerPixel>
struct BgrFmt {
  static constexpr int kBpp = kBytesPerPixel;
  static void Read(const uint8_t* p, int& r, int& g, int& b) {
    b = p[0];
    g = p[1];
    r = p[2];
  }
};
using Rgb32Fmt = BgrFmt<4>;
using Rgb24Fmt = BgrFmt<3>;
struct Rgb16Fmt {
  static constexpr int kBpp = 2;
  static void Read(const uint8_t* p, int& r, int& g, int& b) {
    const int w = p[0] | (p[1] << 8);
    r = (w >> 8) & 0xF8;
    g = (w >> 3) & 0xFC;
    b = (w & 0x1F) << 3;
  }
};
struct Rgb15Fmt {
  static constexpr int kBpp = 2;
  static void Read(const uint8_t* p, int& r, int& g, int& b) {
    const int w = p[0] | (p[1] << 8);
    r = (w >> 7) & 0xF8;
    g = (w >> 2) & 0xF8;
    b = (w & 0x1F) << 3;
  }
};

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

// Two rows from column x0 (even): luma of every pixel, chroma of the complete
// 2 x 2 blocks from the sums of the four pixels (the scalar formula).
template <class F>
void RowPair(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1,
             uint8_t* u, uint8_t* v, int x0, int width) {
  int j = x0 >> 1;
  for (; 2 * j + 1 < width; ++j) {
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
    const int sr = r[0] + r[1] + r[2] + r[3];
    const int sg = g[0] + g[1] + g[2] + g[3];
    const int sb = b[0] + b[1] + b[2] + b[3];
    u[j] = static_cast<uint8_t>(((112 * sb - 74 * sg - 38 * sr) >> 10) + 128);
    v[j] = static_cast<uint8_t>(((112 * sr - 94 * sg - 18 * sb) >> 10) + 128);
  }
  if (width & 1) {
    y0[width - 1] = LumaAt<F>(s0 + F::kBpp * (width - 1));
    y1[width - 1] = LumaAt<F>(s1 + F::kBpp * (width - 1));
  }
}

// Pixels per block of a variant's core; 0 for the scalar variant.
template <auto Core>
constexpr int kBlockOf =
    std::is_same_v<decltype(Core), std::nullptr_t> ? 0 : mmxcore::kRgbBlock;

// RGB to 4:2:0. With a core, columns 0 .. 8k - 1 of the row pairs go to the
// core (average-first chroma) and the rest to the scalar rows.
template <class F, auto Core>
void ToPlanes(const uint8_t* src, int srcStride, const YuvPlanes* p, int width,
              int height, int flip) {
  if (width <= 0 || height <= 0) return;
  const ptrdiff_t ss = WalkRows(src, srcStride, height, flip);
  const ptrdiff_t ys = p->y.stride, us = p->u.stride, vs = p->v.stride;
  const int rowPairs = height >> 1;
  int x0 = 0;
  if constexpr (kBlockOf<Core> > 0) {
    const int blocks = width / kBlockOf<Core>;
    if (blocks > 0 && rowPairs > 0) {
      Core(src, static_cast<int>(ss), p->y.data, p->y.stride, p->u.data,
           p->u.stride, p->v.data, p->v.stride, rowPairs, blocks);
      x0 = blocks * kBlockOf<Core>;
    }
  }
  if (x0 < width) {
    for (int r = 0; r < rowPairs; ++r)
      RowPair<F>(src + ss * (2 * r), src + ss * (2 * r + 1),
                 p->y.data + ys * (2 * r), p->y.data + ys * (2 * r + 1),
                 p->u.data + us * r, p->v.data + vs * r, x0, width);
  }
  if (height & 1)
    LumaRow<F>(src + ss * (height - 1), p->y.data + ys * (height - 1), 0,
               width);
}

template <class F, auto Core>
void ToGray(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
            int width, int height, int flip) {
  RowKernel<Core, kBlockOf<Core>>(
      src, srcStride, dst, dstStride, width, height, flip,
      [width](const uint8_t* s, uint8_t* d, int x0) {
        LumaRow<F>(s, d, x0, width);
      });
}

// RGB to packed 4:2:2: chroma of each pixel pair from the pair's sums; an
// unpaired last pixel gets its luma only.
template <class F, class P>
void ToPacked(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
              int width, int height, int flip) {
  if (width <= 0 || height <= 0) return;
  const ptrdiff_t ss = WalkRows(src, srcStride, height, flip);
  for (int i = 0; i < height; ++i) {
    const uint8_t* s = src + ss * i;
    uint8_t* d = dst + static_cast<ptrdiff_t>(dstStride) * i;
    int k = 0;
    for (; 2 * k + 1 < width; ++k) {
      int r0, g0, b0, r1, g1, b1;
      F::Read(s + F::kBpp * 2 * k, r0, g0, b0);
      F::Read(s + F::kBpp * (2 * k + 1), r1, g1, b1);
      const int sr = r0 + r1, sg = g0 + g1, sb = b0 + b1;
      uint8_t* q = d + 4 * k;
      q[P::kY0] = Luma(r0, g0, b0);
      q[P::kY1] = Luma(r1, g1, b1);
      q[P::kU] = static_cast<uint8_t>(((112 * sb - 74 * sg - 38 * sr) >> 9) + 128);
      q[P::kV] = static_cast<uint8_t>(((112 * sr - 94 * sg - 18 * sb) >> 9) + 128);
    }
    if (width & 1) d[4 * k + P::kY0] = LumaAt<F>(s + F::kBpp * (width - 1));
  }
}

}  // namespace

#define COLORCONV_RGB_VARIANTS(NS, CORE_NS)                                  \
  namespace NS {                                                             \
  void Rgb32ToYuvPlanes(const uint8_t* s, int ss, const YuvPlanes* d, int w, \
                        int h, int f) {                                      \
    ToPlanes<Rgb32Fmt, CORE_NS(Rgb32RowPairsToPlanes)>(s, ss, d, w, h, f);   \
  }                                                                          \
  void Rgb24ToYuvPlanes(const uint8_t* s, int ss, const YuvPlanes* d, int w, \
                        int h, int f) {                                      \
    ToPlanes<Rgb24Fmt, CORE_NS(Rgb24RowPairsToPlanes)>(s, ss, d, w, h, f);   \
  }                                                                          \
  void Rgb16ToYuvPlanes(const uint8_t* s, int ss, const YuvPlanes* d, int w, \
                        int h, int f) {                                      \
    ToPlanes<Rgb16Fmt, CORE_NS(Rgb16RowPairsToPlanes)>(s, ss, d, w, h, f);   \
  }                                                                          \
  void Rgb15ToYuvPlanes(const uint8_t* s, int ss, const YuvPlanes* d, int w, \
                        int h, int f) {                                      \
    ToPlanes<Rgb15Fmt, CORE_NS(Rgb15RowPairsToPlanes)>(s, ss, d, w, h, f);   \
  }                                                                          \
  void Rgb32ToGray(const uint8_t* s, int ss, uint8_t* d, int ds, int w,      \
                   int h, int f) {                                           \
    ToGray<Rgb32Fmt, CORE_NS(Rgb32ToGrayRows)>(s, ss, d, ds, w, h, f);       \
  }                                                                          \
  void Rgb24ToGray(const uint8_t* s, int ss, uint8_t* d, int ds, int w,      \
                   int h, int f) {                                           \
    ToGray<Rgb24Fmt, CORE_NS(Rgb24ToGrayRows)>(s, ss, d, ds, w, h, f);       \
  }                                                                          \
  void Rgb16ToGray(const uint8_t* s, int ss, uint8_t* d, int ds, int w,      \
                   int h, int f) {                                           \
    ToGray<Rgb16Fmt, CORE_NS(Rgb16ToGrayRows)>(s, ss, d, ds, w, h, f);       \
  }                                                                          \
  void Rgb15ToGray(const uint8_t* s, int ss, uint8_t* d, int ds, int w,      \
                   int h, int f) {                                           \
    ToGray<Rgb15Fmt, CORE_NS(Rgb15ToGrayRows)>(s, ss, d, ds, w, h, f);       \
  }                                                                          \
  }

COLORCONV_RGB_VARIANTS(scalar, COLORCONV_NO_CORE)
COLORCONV_RGB_VARIANTS(mmx, COLORCONV_MMX_CORE)
COLORCONV_RGB_VARIANTS(mmxext, COLORCONV_MMXEXT_CORE)
COLORCONV_RGB_VARIANTS(amd3dnow, COLORCONV_3DNOW_CORE)

namespace scalar {
void Rgb32ToYuy2(const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h,
                 int f) {
  ToPacked<Rgb32Fmt, Yuy2Pos>(s, ss, d, ds, w, h, f);
}
void Rgb24ToYuy2(const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h,
                 int f) {
  ToPacked<Rgb24Fmt, Yuy2Pos>(s, ss, d, ds, w, h, f);
}
void Rgb32ToUyvy(const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h,
                 int f) {
  ToPacked<Rgb32Fmt, UyvyPos>(s, ss, d, ds, w, h, f);
}
void Rgb24ToUyvy(const uint8_t* s, int ss, uint8_t* d, int ds, int w, int h,
                 int f) {
  ToPacked<Rgb24Fmt, UyvyPos>(s, ss, d, ds, w, h, f);
}
}  // namespace scalar

}  // namespace colorconv
