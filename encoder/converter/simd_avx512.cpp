// The AVX-512 variants: 32-byte registers with the two-source byte permute
// of AVX-512 VBMI. This file alone is compiled with -mavx512f -mavx512vl
// -mavx512vbmi and runs only where the feature word has CPU_AVX512VBMI. As
// in simd_avx2.cpp it includes nothing but intrinsics and declarations and
// keeps every helper in an unnamed namespace (the build checks this object
// for weak symbols).
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "converter/simd_cores.h"

namespace colorconv {
namespace avx512core {
namespace {

#define KV_AI inline __attribute__((always_inline))

// The source byte of RG24 byte o: pixel o / 3, component o % 3.
constexpr char SourceByte(int o) {
  return static_cast<char>(4 * (o / 3) + o % 3);
}

// The permute indices of output register k: its 32 bytes come from input
// registers k and k + 1 (indices 0..31 and 32..63 of the permute).
#define KV_OUT(k, i) static_cast<char>(SourceByte(32 * (k) + (i)) - 32 * (k))
#define KV_OUT_REG(k)                                                          \
  _mm256_setr_epi8(KV_OUT(k, 0), KV_OUT(k, 1), KV_OUT(k, 2), KV_OUT(k, 3),     \
                   KV_OUT(k, 4), KV_OUT(k, 5), KV_OUT(k, 6), KV_OUT(k, 7),     \
                   KV_OUT(k, 8), KV_OUT(k, 9), KV_OUT(k, 10), KV_OUT(k, 11),   \
                   KV_OUT(k, 12), KV_OUT(k, 13), KV_OUT(k, 14), KV_OUT(k, 15), \
                   KV_OUT(k, 16), KV_OUT(k, 17), KV_OUT(k, 18), KV_OUT(k, 19), \
                   KV_OUT(k, 20), KV_OUT(k, 21), KV_OUT(k, 22), KV_OUT(k, 23), \
                   KV_OUT(k, 24), KV_OUT(k, 25), KV_OUT(k, 26), KV_OUT(k, 27), \
                   KV_OUT(k, 28), KV_OUT(k, 29), KV_OUT(k, 30), KV_OUT(k, 31))

// 32 pixels (128 bytes, four registers) to 96 RG24 bytes: output register
// k takes its bytes from input registers k and k + 1 in one permute, so a
// block is four loads, three permutes and three stores.
KV_AI void Rgb32ToRgb24Block(const uint8_t* s, uint8_t* d, __m256i i0,
                             __m256i i1, __m256i i2) {
  __m256i r[4];
  for (int j = 0; j < 4; ++j)
    r[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32 * j));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d),
                      _mm256_permutex2var_epi8(r[0], i0, r[1]));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32),
                      _mm256_permutex2var_epi8(r[1], i1, r[2]));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 64),
                      _mm256_permutex2var_epi8(r[2], i2, r[3]));
}

#undef KV_AI

}  // namespace

void Rgb32ToRgb24Rows(const uint8_t* src, int srcStride, uint8_t* dst,
                      int dstStride, int rows, int blocks) {
  const __m256i i0 = KV_OUT_REG(0), i1 = KV_OUT_REG(1), i2 = KV_OUT_REG(2);
  for (int i = 0; i < rows; ++i) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(i) * srcStride;
    uint8_t* d = dst + static_cast<ptrdiff_t>(i) * dstStride;
    for (int k = 0; k < blocks; ++k)
      Rgb32ToRgb24Block(s + 128 * k, d + 96 * k, i0, i1, i2);
  }
}

#undef KV_OUT
#undef KV_OUT_REG

}  // namespace avx512core
}  // namespace colorconv
