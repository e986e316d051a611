// The MMXEXT variants: MMX plus the MMX extensions (word average, 8-byte
// non-temporal stores, prefetch hints, store fence). Compiled with -mmmx
// -msse -mno-sse2, so the SSE intrinsics used here are the MMX-register
// ones. Each core ends with SFENCE and EMMS.
#include <xmmintrin.h>

#include "converter/mmx_helpers.h"
#include "converter/simd_cores.h"

namespace colorconv {
namespace mmxextcore {
namespace {

inline __attribute__((always_inline)) void Store8Nt(uint8_t* p, __m64 x) {
  _mm_stream_pi(reinterpret_cast<__m64*>(p), x);
}

inline __attribute__((always_inline)) __m64 AvgWords(__m64 a, __m64 b) {
  return _mm_avg_pu16(a, b);
}

inline __attribute__((always_inline)) void Prefetch(const uint8_t* p) {
  _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_NTA);
}

inline __attribute__((always_inline)) void Finish() {
  _mm_sfence();
  _mm_empty();
}

}  // namespace
}  // namespace mmxextcore
}  // namespace colorconv

#define KV_NS mmxextcore
#include "converter/mmx_family_rgb.inc"
#include "converter/mmx_family_yuv.inc"
#define KV_RGB_WORD_CORES 0
#include "converter/mmx_family_rgb_rgb.inc"
#undef KV_RGB_WORD_CORES
#include "converter/mmx_family_yuv_rgb.inc"
#undef KV_NS
