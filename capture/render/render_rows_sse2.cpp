// SSE2 (part of every x86-64 processor) row kernel: eight pixels a step.
#include <emmintrin.h>

#include <cstring>

#include "render/render_row_kernels.h"

namespace vqs {
namespace render_rows {
namespace {

// The luma and chroma of eight pixels as 16-bit lanes: y holds Y0..Y7, c
// the pairs' chroma bytes as stored (c0 c1 of pair 0, c2 c3 of pair 1...).
inline void Split(__m128i bytes, bool lumaFirst, __m128i* y, __m128i* c) {
  const __m128i low = _mm_set1_epi16(0xff);
  const __m128i even = _mm_and_si128(bytes, low),
                odd = _mm_srli_epi16(bytes, 8);
  *y = lumaFirst ? even : odd;
  *c = lumaFirst ? odd : even;
}

// BGRX of eight pixels from their luma and stored chroma, in two stores.
// The products and sums are exact in 32 bits (madd), the shift is the
// scalar path's arithmetic shift, and the two saturating packs clamp to
// 0..255 as its table does.
inline void Convert8(__m128i y, __m128i c, bool uFirst, uint32_t* out) {
  // c as 32-bit lanes holds one pair each: first chroma low, second high.
  const __m128i first = _mm_srli_epi32(_mm_slli_epi32(c, 16), 16);
  const __m128i second = _mm_srli_epi32(c, 16);
  // Each pair's chroma in both of its pixels' lanes.
  const __m128i firstDup = _mm_or_si128(first, _mm_slli_epi32(first, 16));
  const __m128i secondDup = _mm_or_si128(second, _mm_slli_epi32(second, 16));
  const __m128i bias = _mm_set1_epi16(128);
  const __m128i u = _mm_sub_epi16(uFirst ? firstDup : secondDup, bias);
  const __m128i v = _mm_sub_epi16(uFirst ? secondDup : firstDup, bias);
  const __m128i yb = _mm_sub_epi16(y, _mm_set1_epi16(16));

  const __m128i kB = _mm_set1_epi32(298 | (516 << 16));
  const __m128i kGu =
      _mm_set1_epi32(298 | (static_cast<int>(0xffffu & -100) << 16));
  const __m128i kGv = _mm_set1_epi32(0xffff & -208);
  const __m128i kR = _mm_set1_epi32(298 | (409 << 16));
  const __m128i round = _mm_set1_epi32(128);

  const __m128i yuLo = _mm_unpacklo_epi16(yb, u),
                yuHi = _mm_unpackhi_epi16(yb, u);
  const __m128i yvLo = _mm_unpacklo_epi16(yb, v),
                yvHi = _mm_unpackhi_epi16(yb, v);
  const __m128i vvLo = _mm_unpacklo_epi16(v, v),
                vvHi = _mm_unpackhi_epi16(v, v);

  const auto term = [round](__m128i sum) {
    return _mm_srai_epi32(_mm_add_epi32(sum, round), 8);
  };
  const __m128i b = _mm_packs_epi32(term(_mm_madd_epi16(yuLo, kB)),
                                    term(_mm_madd_epi16(yuHi, kB)));
  const __m128i g = _mm_packs_epi32(
      term(_mm_add_epi32(_mm_madd_epi16(yuLo, kGu), _mm_madd_epi16(vvLo, kGv))),
      term(
          _mm_add_epi32(_mm_madd_epi16(yuHi, kGu), _mm_madd_epi16(vvHi, kGv))));
  const __m128i r = _mm_packs_epi32(term(_mm_madd_epi16(yvLo, kR)),
                                    term(_mm_madd_epi16(yvHi, kR)));

  const __m128i zero = _mm_setzero_si128();
  const __m128i br = _mm_packus_epi16(b, r);       // B0..B7 R0..R7
  const __m128i g8 = _mm_packus_epi16(g, zero);    // G0..G7 0..
  const __m128i bg = _mm_unpacklo_epi8(br, g8);    // B0 G0 B1 G1 ..
  const __m128i r0 = _mm_unpackhi_epi8(br, zero);  // R0 0 R1 0 ..
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(bg, r0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4),
                   _mm_unpackhi_epi16(bg, r0));
}

// Eight bytes widened to 16-bit lanes.
inline __m128i Widen8(const uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                           _mm_setzero_si128());
}

}  // namespace

void Packed422RowSse2(const uint8_t* src, int pixels, PackedLayout layout,
                      uint32_t* out) {
  int x = 0;
  for (; x + 8 <= pixels; x += 8) {
    __m128i y, c;
    Split(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * x)),
          layout.lumaFirst, &y, &c);
    Convert8(y, c, layout.uFirst, out + x);
  }
  if (x == pixels) return;
  // The last two to six pixels go through a zero-padded copy, so nothing
  // is read or written past the row.
  alignas(16) uint8_t tail[16] = {};
  alignas(16) uint32_t done[8];
  const int left = pixels - x;
  memcpy(tail, src + 2 * x, static_cast<size_t>(left) * 2);
  __m128i y, c;
  Split(_mm_load_si128(reinterpret_cast<const __m128i*>(tail)),
        layout.lumaFirst, &y, &c);
  Convert8(y, c, layout.uFirst, done);
  memcpy(out + x, done, static_cast<size_t>(left) * 4);
}

void SemiPlanarRowSse2(const uint8_t* ys, const uint8_t* uv, int pixels,
                       uint32_t* out) {
  int x = 0;
  for (; x + 8 <= pixels; x += 8)
    Convert8(Widen8(ys + x), Widen8(uv + x), true, out + x);
  if (x == pixels) return;
  alignas(16) uint8_t tailY[8] = {}, tailC[8] = {};
  alignas(16) uint32_t done[8];
  const size_t left = static_cast<size_t>(pixels - x);
  memcpy(tailY, ys + x, left);
  memcpy(tailC, uv + x, left);
  Convert8(Widen8(tailY), Widen8(tailC), true, done);
  memcpy(out + x, done, left * 4);
}

void PlanarRowSse2(const uint8_t* ys, const uint8_t* us, const uint8_t* vs,
                   int pixels, uint32_t* out) {
  const __m128i zero = _mm_setzero_si128();
  int x = 0;
  for (; x + 8 <= pixels; x += 8) {
    int32_t u4, v4;
    memcpy(&u4, us + x / 2, 4);
    memcpy(&v4, vs + x / 2, 4);
    const __m128i uv =
        _mm_unpacklo_epi8(_mm_cvtsi32_si128(u4), _mm_cvtsi32_si128(v4));
    Convert8(Widen8(ys + x), _mm_unpacklo_epi8(uv, zero), true, out + x);
  }
  if (x == pixels) return;
  // The last two to six pixels: U and V interleaved into an NV12 tail.
  uint8_t uv[8] = {};
  const int pairs = (pixels - x) / 2;
  for (int i = 0; i < pairs; ++i) {
    uv[2 * i] = us[x / 2 + i];
    uv[2 * i + 1] = vs[x / 2 + i];
  }
  SemiPlanarRowSse2(ys + x, uv, pixels - x, out + x);
}

}  // namespace render_rows
}  // namespace vqs
