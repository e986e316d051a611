// The 3DNow! variants: the MMX code with the 3DNow! byte average (PAVGUSB),
// the 3DNow! prefetch and FEMMS, written as inline assembly since the
// compiler no longer offers 3DNow! intrinsics. Compiled with -mmmx -msse
// -mno-sse2; nothing here goes beyond MMX and 3DNow!.
#include "converter/mmx_helpers.h"
#include "converter/simd_cores.h"

namespace colorconv {
namespace amd3dnowcore {
namespace {

inline __attribute__((always_inline)) void Store8Nt(uint8_t* p, __m64 x) {
  Store8(p, x);
}

// Byte average; on lanes of byte values with zero high bytes it is the word
// average too.
inline __attribute__((always_inline)) __m64 AvgWords(__m64 a, __m64 b) {
  __asm__("pavgusb %1, %0" : "+y"(a) : "y"(b));
  return a;
}

inline __attribute__((always_inline)) void Prefetch(const uint8_t* p) {
  __asm__ volatile("prefetch (%0)" : : "r"(p));
}

inline __attribute__((always_inline)) void Finish() {
  __asm__ volatile("femms"
                   :
                   :
                   : "memory", "mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6",
                     "mm7", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)",
                     "st(6)", "st(7)");
}

}  // namespace
}  // namespace amd3dnowcore
}  // namespace colorconv

#define KV_NS amd3dnowcore
#include "converter/mmx_family_rgb.inc"
#include "converter/mmx_family_yuv.inc"
#include "converter/mmx_family_yuv_rgb.inc"
#undef KV_NS
