// The YUV-to-YUV kernels: the scalar reference rows, and the wrappers that
// give every variant the same edges. A SIMD variant runs its core over the
// whole blocks and the scalar rows over the remainder columns and an odd
// last row, so the size rules of planes.h hold for all variants alike.
#include <cstddef>
#include <cstdint>

#include "converter/kernel_rows.h"
#include "converter/kernels.h"
#include "converter/simd_cores.h"

namespace colorconv {
namespace {

// Rounds halves up: Avg(3, 4) = (3 + 4 + 1) >> 1 = 4. The sum is taken in int, so 255 + 255 + 1
// does not wrap.
inline uint8_t Avg(uint8_t a, uint8_t b) {
  return static_cast<uint8_t>((a + b + 1) >> 1);
}

// The stride is a ptrdiff_t, so stride * i is computed at pointer width and a tall frame's offset
// does not overflow int.
inline const uint8_t* Row(const uint8_t* p, ptrdiff_t stride, int i) {
  return p + stride * i;
}
inline uint8_t* Row(uint8_t* p, ptrdiff_t stride, int i) {
  return p + stride * i;
}

// Packed rows s0, s1 from column x0 (even) to width: luma of both rows for
// every pixel, chroma (step cstep: 1 planar, 2 NV12) for complete pairs.
template <class P>
void PackedRowPair(const uint8_t* s0, const uint8_t* s1, uint8_t* y0,
                   uint8_t* y1, uint8_t* u, uint8_t* v, int cstep, int x0,
                   int width) {
  // k counts pixel pairs. Pair k occupies packed bytes 4k..4k + 3 and output columns 2k and 2k +
  // 1, so an even x0 starts at pair x0 / 2.
  int k = x0 >> 1;
  // Only complete pairs run here. For width 7, pairs 0..2 cover columns 0..5, the loop ends at k =
  // 3, and the odd pixel 6 is read from byte 12 below.
  for (; 2 * k + 1 < width; ++k) {
    const uint8_t* a = s0 + 4 * k;
    const uint8_t* b = s1 + 4 * k;
    y0[2 * k] = a[P::kY0];
    y0[2 * k + 1] = a[P::kY1];
    y1[2 * k] = b[P::kY0];
    y1[2 * k + 1] = b[P::kY1];
    // Each chroma sample is the rounded average of the two rows' samples, which halves chroma
    // vertically. With cstep 2 the writes land on every other byte of the NV12 UV plane.
    u[k * cstep] = Avg(a[P::kU], b[P::kU]);
    v[k * cstep] = Avg(a[P::kV], b[P::kV]);
  }
  // The unpaired last pixel gets its luma from both rows; no chroma is written for it.
  if (width & 1) {
    y0[width - 1] = s0[4 * k + P::kY0];
    y1[width - 1] = s1[4 * k + P::kY0];
  }
}

// Luma of one packed row from column x0 (even).
template <class P>
void PackedRowLuma(const uint8_t* s, uint8_t* y, int x0, int width) {
  int k = x0 >> 1;
  for (; 2 * k + 1 < width; ++k) {
    y[2 * k] = s[4 * k + P::kY0];
    y[2 * k + 1] = s[4 * k + P::kY1];
  }
  // As in PackedRowPair, an odd width leaves the last pixel's luma to this line, read from the
  // first luma slot of pair k.
  if (width & 1) y[width - 1] = s[4 * k + P::kY0];
}

// Packed 4:2:2 to 4:2:0 (kNv12 false: u and v planes) or NV12 (u is the UV
// plane). Core is null for the scalar variant, else a row-pair core of
// kBlock pixels per block.
template <class P, bool kNv12, auto Core, int kBlock>
void PackedTo420(const uint8_t* src, int srcStride, uint8_t* y, int yStride,
                 uint8_t* u, int uStride, uint8_t* v, int vStride, int width,
                 int height, int flip) {
  // A zero or negative size writes nothing.
  if (width <= 0 || height <= 0) return;
  // ss is the stride for every source row from here on, in the core and in the scalar rows alike.
  // Both therefore walk the rows in the order WalkRows sets for flip.
  const ptrdiff_t ss = WalkRows(src, srcStride, height, flip);
  // Rows pair up for 4:2:0 chroma: height 5 gives 2 pairs, and row 4 is handled alone below.
  const int rowPairs = height >> 1;
  int x0 = 0;
  // This block is compiled out when kBlock is 0, so the scalar variant never names its null Core.
  if constexpr (kBlock > 0) {
    // With a 16-pixel block and width 100, 6 blocks cover columns 0..95 and the scalar rows do
    // 96..99.
    const int blocks = width / kBlock;
    if (blocks > 0 && rowPairs > 0) {
      // The NV12 core writes the UV plane through u and takes no v.
      if constexpr (kNv12)
        Core(src, static_cast<int>(ss), y, yStride, u, uStride, rowPairs,
             blocks);
      else
        Core(src, static_cast<int>(ss), y, yStride, u, uStride, v, vStride,
             rowPairs, blocks);
      // The scalar rows resume at x0. PackedRowPair starts from pair x0 >> 1, so x0 must be even,
      // which holds for a block count times an even kBlock.
      x0 = blocks * kBlock;
    }
  }
  // For NV12 the V bytes sit one byte after the U bytes in the same interleaved plane. So vv is u
  // + 1 with u's stride, and both step by two.
  const int cstep = kNv12 ? 2 : 1;
  uint8_t* vv = kNv12 ? u + 1 : v;
  const int vs = kNv12 ? uStride : vStride;
  // This is skipped when the blocks covered every column.
  if (x0 < width) {
    for (int r = 0; r < rowPairs; ++r) {
      PackedRowPair<P>(Row(src, ss, 2 * r), Row(src, ss, 2 * r + 1),
                       Row(y, yStride, 2 * r), Row(y, yStride, 2 * r + 1),
                       Row(u, uStride, r), Row(vv, vs, r), cstep, x0, width);
    }
  }
  // An odd last row has no partner to average chroma with, so only its luma is written. It covers
  // the full width because the core handled row pairs only.
  if (height & 1)
    PackedRowLuma<P>(Row(src, ss, height - 1), Row(y, yStride, height - 1), 0,
                     width);
}

// 4:2:0 or NV12 rows to packed from column x0 (even): complete pairs get
// all four bytes, an unpaired last pixel its luma only.
template <class P>
void PackedRowFromPlanes(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                         int cstep, uint8_t* d, int x0, int width) {
  // k counts pixel pairs as in PackedRowPair. Each complete pair writes four bytes: the two lumas
  // of its row and chroma sample k (byte 2k of an NV12 row).
  int k = x0 >> 1;
  for (; 2 * k + 1 < width; ++k) {
    uint8_t* q = d + 4 * k;
    q[P::kY0] = y[2 * k];
    q[P::kY1] = y[2 * k + 1];
    q[P::kU] = u[k * cstep];
    q[P::kV] = v[k * cstep];
  }
  // Only the luma byte of an unpaired last pixel is written; the other bytes of its four-byte
  // group keep what they held.
  if (width & 1) d[4 * k + P::kY0] = y[width - 1];
}

// Planar (kNv12 false) or NV12 (u is the UV plane) to packed. Rows 2m and
// 2m + 1 share chroma row m; an odd last row 2m takes chroma row m too (the
// nearest row, as every other row does), so no packed row is left with the
// chroma bytes it had before.
template <class P, bool kNv12, auto Core, int kBlock>
void From420(const uint8_t* y, int yStride, const uint8_t* u, int uStride,
             const uint8_t* v, int vStride, uint8_t* dst, int dstStride,
             int width, int height, int flip) {
  if (width <= 0 || height <= 0) return;
  // Only the packed destination is walked with ds from WalkRows. The planes are read with their
  // own strides from their first row.
  const ptrdiff_t ds = WalkRows(dst, dstStride, height, flip);
  // Clears bit 0: height 5 gives 4, and row 4 is done by the block below.
  const int evenRows = height & ~1;
  int x0 = 0;
  if constexpr (kBlock > 0) {
    const int blocks = width / kBlock;
    // At least one whole block and one even row are needed for the core to run.
    if (blocks > 0 && evenRows > 0) {
      if constexpr (kNv12)
        Core(y, yStride, u, uStride, dst, static_cast<int>(ds), evenRows,
             blocks);
      else
        Core(y, yStride, u, uStride, v, vStride, dst, static_cast<int>(ds),
             evenRows, blocks);
      // As in PackedTo420, x0 is a multiple of kBlock where the scalar rows continue.
      x0 = blocks * kBlock;
    }
  }
  const int cstep = kNv12 ? 2 : 1;
  const uint8_t* vv = kNv12 ? u + 1 : v;
  const int vs = kNv12 ? uStride : vStride;
  // Only the columns from x0 that the core did not reach are filled here, for every even-count
  // row.
  if (x0 < width) {
    for (int i = 0; i < evenRows; ++i)
      PackedRowFromPlanes<P>(Row(y, yStride, i), Row(u, uStride, i >> 1),
                             Row(vv, vs, i >> 1), cstep, Row(dst, ds, i), x0,
                             width);
  }
  // The odd last row runs from column 0, since the core was given evenRows only. For height 5 it
  // is row 4, and it reads chroma row 2.
  if (height & 1) {
    const int last = height - 1;
    PackedRowFromPlanes<P>(Row(y, yStride, last), Row(u, uStride, last >> 1),
                           Row(vv, vs, last >> 1), cstep, Row(dst, ds, last), 0,
                           width);
  }
}

// Packed 4:2:2 to GRAY: every row, every pixel.
template <class P, auto Core, int kBlock>
void ToGray(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
            int width, int height, int flip) {
  // RowKernel (kernel_rows.h) gets the core, its block size and a scalar tail that writes the luma
  // of columns x0..width - 1 of one row. width is captured because the tail receives only s, d and
  // x0.
  RowKernel<Core, kBlock>(src, srcStride, dst, dstStride, width, height, flip,
                          [width](const uint8_t* s, uint8_t* d, int x0) {
                            PackedRowLuma<P>(s, d, x0, width);
                          });
}

// YUY2 <-> UYVY: the two bytes of every 16-bit word exchange places. An
// unpaired last pixel is swapped the same way: its luma moves to the luma
// position and its lone chroma byte is copied as it is.
template <auto Core, int kBlock>
void Swap(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
          int width, int height, int flip) {
  RowKernel<Core, kBlock>(src, srcStride, dst, dstStride, width, height, flip,
                          [width](const uint8_t* s, uint8_t* d, int x0) {
                            // Each pixel is two bytes, so swapping bytes 2x and 2x + 1 for every
                            // pixel is the word swap. For example, YUY2 bytes Y0 U at pixel 0
                            // become U Y0.
                            for (int x = x0; x < width; ++x) {
                              d[2 * x] = s[2 * x + 1];
                              d[2 * x + 1] = s[2 * x];
                            }
                          });
}

}  // namespace

// Each variant family instantiates the wrappers with its own cores: CORE
// names a core of the family (kernel_rows.h), the BLOCK arguments give the
// cores' blocks in pixels (0 for the scalar variant, which has no cores).
#define COLORCONV_YUY2_TO_420_VARIANTS(NS, CORE, BLOCK)                     \
  namespace NS {                                                            \
  void Yuy2ToYuvPlanes(const uint8_t* src, int srcStride,                   \
                       const YuvPlanes* dst, int width, int height,         \
                       int flip) {                                          \
    PackedTo420<Yuy2Pos, false, CORE(Yuy2RowPairsToPlanes), BLOCK>(         \
        src, srcStride, dst->y.data, dst->y.stride, dst->u.data,            \
        dst->u.stride, dst->v.data, dst->v.stride, width, height, flip);    \
  }                                                                         \
  void YvyuToYuvPlanes(const uint8_t* src, int srcStride,                   \
                       const YuvPlanes* dst, int width, int height,         \
                       int flip) {                                          \
    PackedTo420<Yuy2Pos, false, CORE(Yuy2RowPairsToPlanes), BLOCK>(         \
        src, srcStride, dst->y.data, dst->y.stride, dst->v.data,            \
        dst->v.stride, dst->u.data, dst->u.stride, width, height, flip);    \
  }                                                                         \
  void Yuy2ToNv12(const uint8_t* src, int srcStride, const Nv12Planes* dst, \
                  int width, int height, int flip) {                        \
    PackedTo420<Yuy2Pos, true, CORE(Yuy2RowPairsToNv12), BLOCK>(            \
        src, srcStride, dst->y.data, dst->y.stride, dst->uv.data,           \
        dst->uv.stride, nullptr, 0, width, height, flip);                   \
  }                                                                         \
  }

// VYUY uses the UYVY core with the V plane passed as u and the U plane as v, so the chroma bytes
// land in exchanged planes. YvyuToYuvPlanes does the same with the YUY2 core.
#define COLORCONV_UYVY_TO_420_VARIANTS(NS, CORE, BLOCK)                     \
  namespace NS {                                                            \
  void UyvyToYuvPlanes(const uint8_t* src, int srcStride,                   \
                       const YuvPlanes* dst, int width, int height,         \
                       int flip) {                                          \
    PackedTo420<UyvyPos, false, CORE(UyvyRowPairsToPlanes), BLOCK>(         \
        src, srcStride, dst->y.data, dst->y.stride, dst->u.data,            \
        dst->u.stride, dst->v.data, dst->v.stride, width, height, flip);    \
  }                                                                         \
  void VyuyToYuvPlanes(const uint8_t* src, int srcStride,                   \
                       const YuvPlanes* dst, int width, int height,         \
                       int flip) {                                          \
    PackedTo420<UyvyPos, false, CORE(UyvyRowPairsToPlanes), BLOCK>(         \
        src, srcStride, dst->y.data, dst->y.stride, dst->v.data,            \
        dst->v.stride, dst->u.data, dst->u.stride, width, height, flip);    \
  }                                                                         \
  void UyvyToNv12(const uint8_t* src, int srcStride, const Nv12Planes* dst, \
                  int width, int height, int flip) {                        \
    PackedTo420<UyvyPos, true, CORE(UyvyRowPairsToNv12), BLOCK>(            \
        src, srcStride, dst->y.data, dst->y.stride, dst->uv.data,           \
        dst->uv.stride, nullptr, 0, width, height, flip);                   \
  }                                                                         \
  }

// PBLOCK is the block of the planar cores and NBLOCK that of the NV12 cores. YVYU and VYUY reuse
// the YUY2 and UYVY paths with U and V exchanged. The NV12 wrappers pass a null v with stride 0,
// which From420 never reads because kNv12 takes v from u + 1.
#define COLORCONV_TO_PACKED_VARIANTS(NS, CORE, PBLOCK, NBLOCK)                 \
  namespace NS {                                                               \
  void YuvPlanesToYuy2(const YuvPlanes* s, uint8_t* dst, int dstStride,        \
                       int width, int height, int flip) {                      \
    From420<Yuy2Pos, false, CORE(PlanesToYuy2Rows), PBLOCK>(                   \
        s->y.data, s->y.stride, s->u.data, s->u.stride, s->v.data,             \
        s->v.stride, dst, dstStride, width, height, flip);                     \
  }                                                                            \
  void YuvPlanesToYvyu(const YuvPlanes* s, uint8_t* dst, int dstStride,        \
                       int width, int height, int flip) {                      \
    From420<Yuy2Pos, false, CORE(PlanesToYuy2Rows), PBLOCK>(                   \
        s->y.data, s->y.stride, s->v.data, s->v.stride, s->u.data,             \
        s->u.stride, dst, dstStride, width, height, flip);                     \
  }                                                                            \
  void YuvPlanesToUyvy(const YuvPlanes* s, uint8_t* dst, int dstStride,        \
                       int width, int height, int flip) {                      \
    From420<UyvyPos, false, CORE(PlanesToUyvyRows), PBLOCK>(                   \
        s->y.data, s->y.stride, s->u.data, s->u.stride, s->v.data,             \
        s->v.stride, dst, dstStride, width, height, flip);                     \
  }                                                                            \
  void YuvPlanesToVyuy(const YuvPlanes* s, uint8_t* dst, int dstStride,        \
                       int width, int height, int flip) {                      \
    From420<UyvyPos, false, CORE(PlanesToUyvyRows), PBLOCK>(                   \
        s->y.data, s->y.stride, s->v.data, s->v.stride, s->u.data,             \
        s->u.stride, dst, dstStride, width, height, flip);                     \
  }                                                                            \
  void Nv12ToYuy2(const Nv12Planes* s, uint8_t* dst, int dstStride, int width, \
                  int height, int flip) {                                      \
    From420<Yuy2Pos, true, CORE(Nv12ToYuy2Rows), NBLOCK>(                      \
        s->y.data, s->y.stride, s->uv.data, s->uv.stride, nullptr, 0, dst,     \
        dstStride, width, height, flip);                                       \
  }                                                                            \
  void Nv12ToUyvy(const Nv12Planes* s, uint8_t* dst, int dstStride, int width, \
                  int height, int flip) {                                      \
    From420<UyvyPos, true, CORE(Nv12ToUyvyRows), NBLOCK>(                      \
        s->y.data, s->y.stride, s->uv.data, s->uv.stride, nullptr, 0, dst,     \
        dstStride, width, height, flip);                                       \
  }                                                                            \
  }

// GBLOCK is the block of the two gray cores and SBLOCK that of the swap core, both in pixels.
#define COLORCONV_PACKED_ROW_VARIANTS(NS, CORE, GBLOCK, SBLOCK)          \
  namespace NS {                                                         \
  void Yuy2ToGray(const uint8_t* src, int srcStride, uint8_t* dst,       \
                  int dstStride, int width, int height, int flip) {      \
    ToGray<Yuy2Pos, CORE(Yuy2ToGrayRows), GBLOCK>(                       \
        src, srcStride, dst, dstStride, width, height, flip);            \
  }                                                                      \
  void UyvyToGray(const uint8_t* src, int srcStride, uint8_t* dst,       \
                  int dstStride, int width, int height, int flip) {      \
    ToGray<UyvyPos, CORE(UyvyToGrayRows), GBLOCK>(                       \
        src, srcStride, dst, dstStride, width, height, flip);            \
  }                                                                      \
  void SwapYuy2Uyvy(const uint8_t* src, int srcStride, uint8_t* dst,     \
                    int dstStride, int width, int height, int flip) {    \
    Swap<CORE(SwapYuy2UyvyRows), SBLOCK>(src, srcStride, dst, dstStride, \
                                         width, height, flip);           \
  }                                                                      \
  }

// The scalar family passes block 0, so its wrappers never call a core. mmx, sse2 and avx2
// instantiate all four macros; mmxext, amd3dnow and avx512 instantiate only the packed-to-4:2:0
// pair, with mmxext and amd3dnow taking mmxcore's block size.
COLORCONV_YUY2_TO_420_VARIANTS(scalar, COLORCONV_NO_CORE, 0)
COLORCONV_UYVY_TO_420_VARIANTS(scalar, COLORCONV_NO_CORE, 0)
COLORCONV_TO_PACKED_VARIANTS(scalar, COLORCONV_NO_CORE, 0, 0)
COLORCONV_PACKED_ROW_VARIANTS(scalar, COLORCONV_NO_CORE, 0, 0)

COLORCONV_YUY2_TO_420_VARIANTS(mmx, COLORCONV_MMX_CORE, mmxcore::kYuvBlock)
COLORCONV_UYVY_TO_420_VARIANTS(mmx, COLORCONV_MMX_CORE, mmxcore::kYuvBlock)
COLORCONV_TO_PACKED_VARIANTS(mmx, COLORCONV_MMX_CORE, mmxcore::kToPackedBlock,
                             mmxcore::kNv12ToPackedBlock)
COLORCONV_PACKED_ROW_VARIANTS(mmx, COLORCONV_MMX_CORE, mmxcore::kGrayBlock,
                              mmxcore::kSwapBlock)

COLORCONV_YUY2_TO_420_VARIANTS(mmxext, COLORCONV_MMXEXT_CORE,
                               mmxcore::kYuvBlock)
COLORCONV_UYVY_TO_420_VARIANTS(mmxext, COLORCONV_MMXEXT_CORE,
                               mmxcore::kYuvBlock)

COLORCONV_YUY2_TO_420_VARIANTS(amd3dnow, COLORCONV_3DNOW_CORE,
                               mmxcore::kYuvBlock)
COLORCONV_UYVY_TO_420_VARIANTS(amd3dnow, COLORCONV_3DNOW_CORE,
                               mmxcore::kYuvBlock)

COLORCONV_YUY2_TO_420_VARIANTS(sse2, COLORCONV_SSE2_CORE, sse2core::kYuvBlock)
COLORCONV_UYVY_TO_420_VARIANTS(sse2, COLORCONV_SSE2_CORE, sse2core::kYuvBlock)
COLORCONV_TO_PACKED_VARIANTS(sse2, COLORCONV_SSE2_CORE,
                             sse2core::kToPackedBlock,
                             sse2core::kNv12ToPackedBlock)
COLORCONV_PACKED_ROW_VARIANTS(sse2, COLORCONV_SSE2_CORE, sse2core::kGrayBlock,
                              sse2core::kSwapBlock)

COLORCONV_YUY2_TO_420_VARIANTS(avx2, COLORCONV_AVX2_CORE, avx2core::kYuvBlock)
COLORCONV_UYVY_TO_420_VARIANTS(avx2, COLORCONV_AVX2_CORE, avx2core::kYuvBlock)
COLORCONV_TO_PACKED_VARIANTS(avx2, COLORCONV_AVX2_CORE,
                             avx2core::kToPackedBlock,
                             avx2core::kNv12ToPackedBlock)
COLORCONV_PACKED_ROW_VARIANTS(avx2, COLORCONV_AVX2_CORE, avx2core::kGrayBlock,
                              avx2core::kSwapBlock)

COLORCONV_YUY2_TO_420_VARIANTS(avx512, COLORCONV_AVX512_CORE,
                               avx512core::kYuvBlock)
COLORCONV_UYVY_TO_420_VARIANTS(avx512, COLORCONV_AVX512_CORE,
                               avx512core::kYuvBlock)

}  // namespace colorconv
