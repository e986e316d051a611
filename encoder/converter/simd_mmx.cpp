// The MMX variants: plain MMX only (compiled with -mmmx -msse -mno-sse2 so
// that GCC emits real MMX code; nothing here uses an instruction beyond
// MMX). Each core ends with EMMS.
#include "converter/mmx_helpers.h"
#include "converter/simd_cores.h"

namespace colorconv {
namespace mmxcore {
namespace {

// This family has no non-temporal store, so this helper does an ordinary 8-byte Store8. The
// included .inc cores call it by the same name the MMXEXT file uses for its streaming store.
inline __attribute__((always_inline)) void Store8Nt(uint8_t* p, __m64 x) {
  Store8(p, x);
}

// (a + b + 1) >> 1 on 16-bit lanes holding byte values.
inline __attribute__((always_inline)) __m64 AvgWords(__m64 a, __m64 b) {
  // Adding 1 before the logical shift rounds halves up: 3 and 4 give (3 + 4 + 1) >> 1 = 4. The
  // largest sum, 255 + 255 + 1 = 511, fits a 16-bit lane, so nothing wraps.
  return _mm_srli_pi16(_mm_add_pi16(_mm_add_pi16(a, b), _mm_set1_pi16(1)), 1);
}

// This is a no-op because plain MMX has no prefetch instruction, so every prefetch in the included
// cores compiles to nothing here.
inline __attribute__((always_inline)) void Prefetch(const uint8_t*) {}

// Only EMMS runs here, freeing the MMX registers for later x87 code. No store fence is needed
// because Store8Nt does ordinary stores in this family.
inline __attribute__((always_inline)) void Finish() { _mm_empty(); }

// Planar (16 pixels per block) or NV12 (8 pixels) to packed 4:2:2; row i
// takes chroma row i / 2.
template <bool kUyvy>
inline __attribute__((always_inline)) void Interleave(uint8_t* d, __m64 y,
                                                      __m64 uv) {
  // uv holds alternating chroma bytes u0 v0 u1 v1, so unpacking it with the luma bytes gives Y0 U0
  // Y1 V0 (YUY2) or U0 Y0 V0 Y1 (UYVY). Eight luma and eight chroma bytes fill 16 output bytes.
  if (kUyvy) {
    Store8(d, _mm_unpacklo_pi8(uv, y));
    Store8(d + 8, _mm_unpackhi_pi8(uv, y));
  } else {
    Store8(d, _mm_unpacklo_pi8(y, uv));
    Store8(d + 8, _mm_unpackhi_pi8(y, uv));
  }
}

// Each block reads 16 luma, 8 U and 8 V bytes and writes 32 packed bytes. The low and high halves
// of the U/V interleave go with luma bytes 0..7 and 8..15.
template <bool kUyvy>
inline __attribute__((always_inline)) void PlanesToPacked(
    const uint8_t* y, int yStride, const uint8_t* u, int uStride,
    const uint8_t* v, int vStride, uint8_t* dst, int dstStride, int rows,
    int blocks) {
  for (int i = 0; i < rows; ++i) {
    const uint8_t* yy = y + static_cast<ptrdiff_t>(i) * yStride;
    const uint8_t* uu = u + static_cast<ptrdiff_t>(i >> 1) * uStride;
    const uint8_t* vv = v + static_cast<ptrdiff_t>(i >> 1) * vStride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(i) * dstStride;
    for (int b = 0; b < blocks; ++b) {
      const __m64 cu = Load8(uu + 8 * b);
      const __m64 cv = Load8(vv + 8 * b);
      Interleave<kUyvy>(d + 32 * b, Load8(yy + 16 * b),
                        _mm_unpacklo_pi8(cu, cv));
      Interleave<kUyvy>(d + 32 * b + 16, Load8(yy + 16 * b + 8),
                        _mm_unpackhi_pi8(cu, cv));
    }
  }
  _mm_empty();
}

// Each block is 8 pixels: 8 luma bytes and 8 bytes of the UV plane (four U, V pairs). The UV bytes
// are already in the order Interleave expects, and the block gives 16 packed bytes.
template <bool kUyvy>
inline __attribute__((always_inline)) void Nv12ToPacked(
    const uint8_t* y, int yStride, const uint8_t* uv, int uvStride,
    uint8_t* dst, int dstStride, int rows, int blocks) {
  for (int i = 0; i < rows; ++i) {
    const uint8_t* yy = y + static_cast<ptrdiff_t>(i) * yStride;
    // The interleaved UV plane has one byte per luma column, so its block offset 8 * b equals the
    // luma offset.
    const uint8_t* cc = uv + static_cast<ptrdiff_t>(i >> 1) * uvStride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(i) * dstStride;
    for (int b = 0; b < blocks; ++b)
      Interleave<kUyvy>(d + 16 * b, Load8(yy + 8 * b), Load8(cc + 8 * b));
  }
  _mm_empty();
}

// 16 pixels (32 source bytes) per block.
template <bool kLumaHigh>
inline __attribute__((always_inline)) void ToGray(const uint8_t* src,
                                                  int srcStride, uint8_t* dst,
                                                  int dstStride, int rows,
                                                  int blocks) {
  // 0x00FF in each word keeps the low byte, where YUY2 puts luma.
  const __m64 low = _mm_set1_pi16(0xFF);
  for (int i = 0; i < rows; ++i) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(i) * srcStride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(i) * dstStride;
    // Each 8-byte load holds four 16-bit words, one pixel each. Luma is isolated as a word value
    // 0..255, so the unsigned saturating pack never clamps and only narrows words to bytes.
    for (int b = 0; b < blocks; ++b) {
      __m64 q[4];
      for (int j = 0; j < 4; ++j) {
        const __m64 x = Load8(s + 32 * b + 8 * j);
        q[j] = kLumaHigh ? _mm_srli_pi16(x, 8) : _mm_and_si64(x, low);
      }
      Store8(d + 16 * b, _mm_packs_pu16(q[0], q[1]));
      Store8(d + 16 * b + 8, _mm_packs_pu16(q[2], q[3]));
    }
  }
  _mm_empty();
}

}  // namespace

void PlanesToYuy2Rows(const uint8_t* y, int yStride, const uint8_t* u,
                      int uStride, const uint8_t* v, int vStride, uint8_t* dst,
                      int dstStride, int rows, int blocks) {
  PlanesToPacked<false>(y, yStride, u, uStride, v, vStride, dst, dstStride,
                        rows, blocks);
}

void PlanesToUyvyRows(const uint8_t* y, int yStride, const uint8_t* u,
                      int uStride, const uint8_t* v, int vStride, uint8_t* dst,
                      int dstStride, int rows, int blocks) {
  PlanesToPacked<true>(y, yStride, u, uStride, v, vStride, dst, dstStride, rows,
                       blocks);
}

void Nv12ToYuy2Rows(const uint8_t* y, int yStride, const uint8_t* uv,
                    int uvStride, uint8_t* dst, int dstStride, int rows,
                    int blocks) {
  Nv12ToPacked<false>(y, yStride, uv, uvStride, dst, dstStride, rows, blocks);
}

void Nv12ToUyvyRows(const uint8_t* y, int yStride, const uint8_t* uv,
                    int uvStride, uint8_t* dst, int dstStride, int rows,
                    int blocks) {
  Nv12ToPacked<true>(y, yStride, uv, uvStride, dst, dstStride, rows, blocks);
}

void Yuy2ToGrayRows(const uint8_t* src, int srcStride, uint8_t* dst,
                    int dstStride, int rows, int blocks) {
  ToGray<false>(src, srcStride, dst, dstStride, rows, blocks);
}

void UyvyToGrayRows(const uint8_t* src, int srcStride, uint8_t* dst,
                    int dstStride, int rows, int blocks) {
  ToGray<true>(src, srcStride, dst, dstStride, rows, blocks);
}

// Four pixels (8 bytes) per block: the two bytes of every 16-bit word
// exchange places.
void SwapYuy2UyvyRows(const uint8_t* src, int srcStride, uint8_t* dst,
                      int dstStride, int rows, int blocks) {
  for (int i = 0; i < rows; ++i) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(i) * srcStride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(i) * dstStride;
    for (int b = 0; b < blocks; ++b) {
      const __m64 x = Load8(s + 8 * b);
      // The left shift moves the low byte up and the right shift moves the high byte down, each
      // filling with zeros. The OR then swaps them, so bytes Y0 U become U Y0.
      Store8(d + 8 * b, _mm_or_si64(_mm_slli_pi16(x, 8), _mm_srli_pi16(x, 8)));
    }
  }
  _mm_empty();
}

// Copies blocks * 64 bytes, with src and dst advancing 64 per block. Zero blocks copy nothing, and
// the count is unsigned, so there is no negative case.
void CopyBlocks64(uint8_t* dst, const uint8_t* src, uint32_t blocks) {
  for (uint32_t b = 0; b < blocks; ++b, src += 64, dst += 64) {
    // The following asm emits no instruction. Its "+y" constraints place each of the eight values
    // in an MMX register between the loads and the stores.
    __m64 q0 = Load8(src), q1 = Load8(src + 8), q2 = Load8(src + 16),
          q3 = Load8(src + 24), q4 = Load8(src + 32), q5 = Load8(src + 40),
          q6 = Load8(src + 48), q7 = Load8(src + 56);
    // Pure moves would otherwise be done in SSE registers.
    __asm__(""
            : "+y"(q0), "+y"(q1), "+y"(q2), "+y"(q3), "+y"(q4), "+y"(q5),
              "+y"(q6), "+y"(q7));
    Store8(dst, q0);
    Store8(dst + 8, q1);
    Store8(dst + 16, q2);
    Store8(dst + 24, q3);
    Store8(dst + 32, q4);
    Store8(dst + 40, q5);
    Store8(dst + 48, q6);
    Store8(dst + 56, q7);
  }
  _mm_empty();
}

}  // namespace mmxcore
}  // namespace colorconv

// KV_NS selects the namespace the included .inc files expand into. The MMXEXT file includes the
// same files under its own namespace, with its own versions of the four helpers above.
#define KV_NS mmxcore
#include "converter/mmx_family_rgb.inc"
#include "converter/mmx_family_yuv.inc"
// KV_RGB_WORD_CORES is 1 here and 0 in the MMXEXT file. It is undefined again before the next
// include, so only mmx_family_rgb_rgb.inc sees it.
#define KV_RGB_WORD_CORES 1
#include "converter/mmx_family_rgb_rgb.inc"
#undef KV_RGB_WORD_CORES
#include "converter/mmx_family_yuv_rgb.inc"
#undef KV_NS
