// Memory helpers of the MMX-register variants. Included only by the files
// compiled with -mmmx -msse -mno-sse2; everything is inlined so that no
// __m64 value is passed through SSE registers.
#ifndef KESTRIUM_ENCODER_CONVERTER_MMX_HELPERS_H_
#define KESTRIUM_ENCODER_CONVERTER_MMX_HELPERS_H_

#include <mmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace colorconv {
namespace {

// An unaligned view of 8 bytes.
typedef __m64 UnalignedM64 __attribute__((aligned(1), may_alias));

inline __attribute__((always_inline)) __m64 Load8(const uint8_t* p) {
  return *reinterpret_cast<const UnalignedM64*>(p);
}

inline __attribute__((always_inline)) void Store8(uint8_t* p, __m64 x) {
  *reinterpret_cast<UnalignedM64*>(p) = x;
}

// Four bytes into the low half, by MOVD: GCC builds _mm_cvtsi32_si64 with
// SSE's MOVSS where it sees fit.
inline __attribute__((always_inline)) __m64 Load4(const uint8_t* p) {
  int32_t low;
  std::memcpy(&low, p, 4);
  __m64 x;
  __asm__("movd %1, %0" : "=y"(x) : "r"(low));
  return x;
}

// The low four bytes of x.
inline __attribute__((always_inline)) void Store4(uint8_t* p, __m64 x) {
  const int32_t low = _mm_cvtsi64_si32(x);
  std::memcpy(p, &low, 4);
}

}  // namespace
}  // namespace colorconv

#endif  // KESTRIUM_ENCODER_CONVERTER_MMX_HELPERS_H_
