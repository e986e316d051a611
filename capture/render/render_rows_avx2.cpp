// AVX2 row kernel: sixteen pixels a step. Compiled with -mavx2 and run only
// where the processor has AVX2 and the system saves the YMM state. It
// includes nothing that could put an inline function compiled for AVX2
// into the link, and its own helpers have internal linkage.
#include <immintrin.h>

#include "render/render_row_kernels.h"

namespace vqs {
namespace render_rows {
namespace {

// As the SSE2 kernel, in each 128-bit half: the low half holds pixels
// 0..7 of the step, the high half 8..15.
inline void Split(__m256i bytes, bool lumaFirst, __m256i* y, __m256i* c) {
  const __m256i low = _mm256_set1_epi16(0xff);
  const __m256i even = _mm256_and_si256(bytes, low),
                odd = _mm256_srli_epi16(bytes, 8);
  *y = lumaFirst ? even : odd;
  *c = lumaFirst ? odd : even;
}

inline __m256i Term(__m256i sum) {
  return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(128)), 8);
}

inline void Convert16(__m256i y, __m256i c, bool uFirst, uint32_t* out) {
  const __m256i first = _mm256_srli_epi32(_mm256_slli_epi32(c, 16), 16);
  const __m256i second = _mm256_srli_epi32(c, 16);
  const __m256i firstDup = _mm256_or_si256(first, _mm256_slli_epi32(first, 16));
  const __m256i secondDup =
      _mm256_or_si256(second, _mm256_slli_epi32(second, 16));
  const __m256i bias = _mm256_set1_epi16(128);
  const __m256i u = _mm256_sub_epi16(uFirst ? firstDup : secondDup, bias);
  const __m256i v = _mm256_sub_epi16(uFirst ? secondDup : firstDup, bias);
  const __m256i yb = _mm256_sub_epi16(y, _mm256_set1_epi16(16));

  const __m256i kB = _mm256_set1_epi32(298 | (516 << 16));
  const __m256i kGu =
      _mm256_set1_epi32(298 | (static_cast<int>(0xffffu & -100) << 16));
  const __m256i kGv = _mm256_set1_epi32(0xffff & -208);
  const __m256i kR = _mm256_set1_epi32(298 | (409 << 16));

  const __m256i yuLo = _mm256_unpacklo_epi16(yb, u),
                yuHi = _mm256_unpackhi_epi16(yb, u);
  const __m256i yvLo = _mm256_unpacklo_epi16(yb, v),
                yvHi = _mm256_unpackhi_epi16(yb, v);
  const __m256i vvLo = _mm256_unpacklo_epi16(v, v),
                vvHi = _mm256_unpackhi_epi16(v, v);

  const __m256i b = _mm256_packs_epi32(Term(_mm256_madd_epi16(yuLo, kB)),
                                       Term(_mm256_madd_epi16(yuHi, kB)));
  const __m256i g =
      _mm256_packs_epi32(Term(_mm256_add_epi32(_mm256_madd_epi16(yuLo, kGu),
                                               _mm256_madd_epi16(vvLo, kGv))),
                         Term(_mm256_add_epi32(_mm256_madd_epi16(yuHi, kGu),
                                               _mm256_madd_epi16(vvHi, kGv))));
  const __m256i r = _mm256_packs_epi32(Term(_mm256_madd_epi16(yvLo, kR)),
                                       Term(_mm256_madd_epi16(yvHi, kR)));

  const __m256i zero = _mm256_setzero_si256();
  const __m256i br = _mm256_packus_epi16(b, r);
  const __m256i g8 = _mm256_packus_epi16(g, zero);
  const __m256i bg = _mm256_unpacklo_epi8(br, g8);
  const __m256i r0 = _mm256_unpackhi_epi8(br, zero);
  // Per half: lo holds that half's pixels 0..3, hi its 4..7.
  const __m256i lo = _mm256_unpacklo_epi16(bg, r0),
                hi = _mm256_unpackhi_epi16(bg, r0);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm256_permute2x128_si256(lo, hi, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8),
                      _mm256_permute2x128_si256(lo, hi, 0x31));
}

// Sixteen bytes widened to 16-bit lanes, the first eight in the low half.
inline __m256i Widen16(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

}  // namespace

void Packed422RowAvx2(const uint8_t* src, int pixels, PackedLayout layout,
                      uint32_t* out) {
  int x = 0;
  for (; x + 16 <= pixels; x += 16) {
    __m256i y, c;
    Split(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * x)),
          layout.lumaFirst, &y, &c);
    Convert16(y, c, layout.uFirst, out + x);
  }
  _mm256_zeroupper();
  // The rest, fewer than sixteen pixels, in SSE2 steps and its padded tail.
  if (x < pixels) Packed422RowSse2(src + 2 * x, pixels - x, layout, out + x);
}

void SemiPlanarRowAvx2(const uint8_t* ys, const uint8_t* uv, int pixels,
                       uint32_t* out) {
  int x = 0;
  for (; x + 16 <= pixels; x += 16)
    Convert16(Widen16(ys + x), Widen16(uv + x), true, out + x);
  _mm256_zeroupper();
  if (x < pixels) SemiPlanarRowSse2(ys + x, uv + x, pixels - x, out + x);
}

void PlanarRowAvx2(const uint8_t* ys, const uint8_t* us, const uint8_t* vs,
                   int pixels, uint32_t* out) {
  int x = 0;
  for (; x + 16 <= pixels; x += 16) {
    const __m128i uv = _mm_unpacklo_epi8(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(us + x / 2)),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(vs + x / 2)));
    Convert16(Widen16(ys + x), _mm256_cvtepu8_epi16(uv), true, out + x);
  }
  _mm256_zeroupper();
  if (x < pixels)
    PlanarRowSse2(ys + x, us + x / 2, vs + x / 2, pixels - x, out + x);
}

}  // namespace render_rows
}  // namespace vqs
