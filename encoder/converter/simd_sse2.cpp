// The SSE2 variants of the packed 4:2:2 kernels. Loads and stores are
// aligned where the pointers and strides allow it, unaligned otherwise.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "converter/simd_cores.h"

namespace colorconv {
namespace sse2core {
namespace {

template <bool kAligned>
inline __m128i Load16(const uint8_t* p) {
  return kAligned ? _mm_load_si128(reinterpret_cast<const __m128i*>(p))
                  : _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

template <bool kAligned>
inline void Store16(uint8_t* p, __m128i x) {
  if (kAligned)
    _mm_store_si128(reinterpret_cast<__m128i*>(p), x);
  else
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
}

inline bool Aligned(const void* p, ptrdiff_t stride) {
  return ((reinterpret_cast<uintptr_t>(p) | static_cast<uintptr_t>(stride)) &
          15) == 0;
}

inline __m128i LumaWords(__m128i x, bool high) {
  return high ? _mm_srli_epi16(x, 8) : _mm_and_si128(x, _mm_set1_epi16(0xFF));
}

// 16 pixels (32 source bytes per row) per block. Each row pair is done in
// three sequential passes (luma of each row, then chroma from both rows,
// which are still in cache), which keeps fewer streams open at once and is
// markedly faster when the frame comes from memory.
template <bool kLoadAligned, bool kStoreAligned>
inline void LumaRow(const uint8_t* s, uint8_t* y, int blocks) {
  for (int b = 0; b < blocks; ++b)
    Store16<kStoreAligned>(
        y + 16 * b,
        _mm_packus_epi16(LumaWords(Load16<kLoadAligned>(s + 32 * b), false),
                         LumaWords(Load16<kLoadAligned>(s + 32 * b + 16), false)));
}

template <bool kLoadAligned, bool kStoreAligned, bool kNv12>
void RowPairsTo420(const uint8_t* src, int srcStride, uint8_t* y, int yStride,
                   uint8_t* u, int uStride, uint8_t* v, int vStride,
                   int rowPairs, int blocks) {
  const ptrdiff_t ss = srcStride;
  for (int r = 0; r < rowPairs; ++r) {
    const uint8_t* s0 = src + 2 * r * ss;
    const uint8_t* s1 = s0 + ss;
    uint8_t* y0 = y + static_cast<ptrdiff_t>(2 * r) * yStride;
    LumaRow<kLoadAligned, kStoreAligned>(s0, y0, blocks);
    LumaRow<kLoadAligned, kStoreAligned>(s1, y0 + yStride, blocks);
    uint8_t* cu = u + static_cast<ptrdiff_t>(r) * uStride;
    uint8_t* cv = kNv12 ? nullptr : v + static_cast<ptrdiff_t>(r) * vStride;
    for (int b = 0; b < blocks; ++b) {
      const __m128i a0 = Load16<kLoadAligned>(s0 + 32 * b);
      const __m128i a1 = Load16<kLoadAligned>(s0 + 32 * b + 16);
      const __m128i b0 = Load16<kLoadAligned>(s1 + 32 * b);
      const __m128i b1 = Load16<kLoadAligned>(s1 + 32 * b + 16);
      const __m128i c0 =
          _mm_avg_epu16(_mm_srli_epi16(a0, 8), _mm_srli_epi16(b0, 8));
      const __m128i c1 =
          _mm_avg_epu16(_mm_srli_epi16(a1, 8), _mm_srli_epi16(b1, 8));
      const __m128i uv = _mm_packus_epi16(c0, c1);  // U0 V0 ... U7 V7
      if (kNv12) {
        Store16<kStoreAligned>(cu + 16 * b, uv);
      } else {
        const __m128i uw = _mm_and_si128(uv, _mm_set1_epi16(0xFF));
        const __m128i vw = _mm_srli_epi16(uv, 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cu + 8 * b),
                         _mm_packus_epi16(uw, uw));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cv + 8 * b),
                         _mm_packus_epi16(vw, vw));
      }
    }
  }
}

template <bool kNv12>
void RowPairsTo420Any(const uint8_t* src, int srcStride, uint8_t* y,
                      int yStride, uint8_t* u, int uStride, uint8_t* v,
                      int vStride, int rowPairs, int blocks) {
  const bool loadAligned = Aligned(src, srcStride);
  const bool storeAligned =
      Aligned(y, yStride) && (!kNv12 || Aligned(u, uStride));
  auto run = loadAligned
                 ? (storeAligned ? &RowPairsTo420<true, true, kNv12>
                                 : &RowPairsTo420<true, false, kNv12>)
                 : (storeAligned ? &RowPairsTo420<false, true, kNv12>
                                 : &RowPairsTo420<false, false, kNv12>);
  run(src, srcStride, y, yStride, u, uStride, v, vStride, rowPairs, blocks);
}

// 32 pixels (64 source bytes) per block; alignment judged per row.
template <bool kLoadAligned, bool kStoreAligned>
inline void GrayRow(const uint8_t* s, uint8_t* d, int blocks, bool high) {
  for (int b = 0; b < blocks; ++b) {
    __m128i q[4];
    for (int j = 0; j < 4; ++j)
      q[j] = LumaWords(Load16<kLoadAligned>(s + 64 * b + 16 * j), high);
    Store16<kStoreAligned>(d + 32 * b, _mm_packus_epi16(q[0], q[1]));
    Store16<kStoreAligned>(d + 32 * b + 16, _mm_packus_epi16(q[2], q[3]));
  }
}

void ToGray(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
            int rows, int blocks, bool high) {
  for (int i = 0; i < rows; ++i) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(i) * srcStride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(i) * dstStride;
    const bool la = Aligned(s, 0), sa = Aligned(d, 0);
    if (la && sa) GrayRow<true, true>(s, d, blocks, high);
    else if (la) GrayRow<true, false>(s, d, blocks, high);
    else if (sa) GrayRow<false, true>(s, d, blocks, high);
    else GrayRow<false, false>(s, d, blocks, high);
  }
}

// 8 pixels (16 bytes) per block; alignment judged once per call.
template <bool kAligned>
void Swap(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
          int rows, int blocks) {
  for (int i = 0; i < rows; ++i) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(i) * srcStride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(i) * dstStride;
    for (int b = 0; b < blocks; ++b) {
      const __m128i x = Load16<kAligned>(s + 16 * b);
      Store16<kAligned>(d + 16 * b, _mm_or_si128(_mm_slli_epi16(x, 8),
                                                 _mm_srli_epi16(x, 8)));
    }
  }
}

}  // namespace

void Yuy2RowPairsToPlanes(const uint8_t* src, int srcStride, uint8_t* y,
                          int yStride, uint8_t* u, int uStride, uint8_t* v,
                          int vStride, int rowPairs, int blocks) {
  RowPairsTo420Any<false>(src, srcStride, y, yStride, u, uStride, v, vStride,
                          rowPairs, blocks);
}

void Yuy2RowPairsToNv12(const uint8_t* src, int srcStride, uint8_t* y,
                        int yStride, uint8_t* uv, int uvStride, int rowPairs,
                        int blocks) {
  RowPairsTo420Any<true>(src, srcStride, y, yStride, uv, uvStride, nullptr, 0,
                         rowPairs, blocks);
}

void Yuy2ToGrayRows(const uint8_t* src, int srcStride, uint8_t* dst,
                    int dstStride, int rows, int blocks) {
  ToGray(src, srcStride, dst, dstStride, rows, blocks, false);
}

void UyvyToGrayRows(const uint8_t* src, int srcStride, uint8_t* dst,
                    int dstStride, int rows, int blocks) {
  ToGray(src, srcStride, dst, dstStride, rows, blocks, true);
}

void SwapYuy2UyvyRows(const uint8_t* src, int srcStride, uint8_t* dst,
                      int dstStride, int rows, int blocks) {
  if (Aligned(src, srcStride) && Aligned(dst, dstStride))
    Swap<true>(src, srcStride, dst, dstStride, rows, blocks);
  else
    Swap<false>(src, srcStride, dst, dstStride, rows, blocks);
}

}  // namespace sse2core
}  // namespace colorconv
