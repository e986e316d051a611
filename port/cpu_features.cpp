/*
 * Turns the processor's CPUID and XGETBV words into one word of CPU_ bits, then removes the
 * features named in an environment variable. ReadCpuidWords gathers the raw words.
 * DecodeCpuFeatures maps them to bits without touching the hardware, so fixed words can be fed to
 * it. RemoveCpuFeatures masks bits out by name. GetCpuFeatureFlags runs this chain once per
 * process and hands out a reference to the cached result.
 */
#include "port/cpu_features.h"

#include <cpuid.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace port {
namespace {

constexpr uint32_t kEcxOsxsave = 1u << 27, kEcxAvx = 1u << 28;
constexpr uint32_t kLeaf7EbxAvx2 = 1u << 5;
constexpr uint32_t kLeaf7EbxAvx512F = 1u << 16, kLeaf7EbxAvx512Bw = 1u << 30,
                   kLeaf7EbxAvx512Vl = 1u << 31;
constexpr uint32_t kLeaf7EcxAvx512Vbmi = 1u << 1;
constexpr uint64_t kXcr0XmmYmm = 0x6;   // SSE and AVX state enabled
constexpr uint64_t kXcr0Avx512 = 0xE0;  // mask, ZMM upper halves, ZMM16-31

}  // namespace

uint32_t DecodeCpuFeatures(const CpuidWords& w) {
  uint32_t word = 0;
  if (w.leaf1Edx & (1u << 23)) word |= CPU_MMX;
  // The SSE bit also sets MMXEXT, since SSE carries the integer MMX extensions; the extended leaf
  // below can set it on processors without SSE.
  if (w.leaf1Edx & (1u << 25)) word |= CPU_MMXEXT | CPU_SSE;
  if (w.leaf1Edx & (1u << 26)) word |= CPU_SSE2;
  if (w.maxExtendedLeaf >= 0x80000001u) {
    if (w.extendedLeaf1Edx & (1u << 31)) word |= CPU_3DNOW;
    if (w.extendedLeaf1Edx & (1u << 22)) word |= CPU_MMXEXT;
  }
  // Both OSXSAVE and AVX must be set, and XCR0 must enable both XMM and YMM state. With an xcr0 of
  // 0x2 the 0x6 mask test fails and AVX2 is withheld.
  const bool osSavesYmm =
      (w.leaf1Ecx & (kEcxOsxsave | kEcxAvx)) == (kEcxOsxsave | kEcxAvx) &&
      (w.xcr0 & kXcr0XmmYmm) == kXcr0XmmYmm;
  if (w.maxLeaf >= 7 && (w.leaf7Ebx & kLeaf7EbxAvx2) && osSavesYmm)
    word |= CPU_AVX2;
  constexpr uint32_t kAvx512Ebx =
      kLeaf7EbxAvx512F | kLeaf7EbxAvx512Bw | kLeaf7EbxAvx512Vl;
  // Requires AVX2 already in word, so any reason AVX2 was withheld also withholds this bit.
  if ((word & CPU_AVX2) && (w.leaf7Ebx & kAvx512Ebx) == kAvx512Ebx &&
      (w.leaf7Ecx & kLeaf7EcxAvx512Vbmi) &&
      (w.xcr0 & kXcr0Avx512) == kXcr0Avx512)
    word |= CPU_AVX512VBMI;
  return word;
}

uint32_t RemoveCpuFeatures(uint32_t features, const char* text) {
  if (text == nullptr) return features;
  constexpr uint32_t kAvx = CPU_AVX2 | CPU_AVX512VBMI;
  uint32_t removed = 0;
  std::string name;
  // A token ends at a separator or the terminator. Back-to-back separators give an empty name,
  // which matches nothing, and unknown names are ignored. For "SSE2, 3dnow" the lowered tokens
  // remove SSE2, AVX2, AVX512VBMI and 3DNOW.
  for (const char* p = text;; ++p) {
    const char c = *p;
    if (c == '\0' || c == ',' || c == ' ' || c == ';' || c == '\t') {
      if (name == "all")
        removed |= ~0u;
      else if (name == "mmx")
        removed |= CPU_MMX | CPU_MMXEXT | CPU_3DNOW;
      else if (name == "mmxext")
        removed |= CPU_MMXEXT;
      else if (name == "sse")
        removed |= CPU_SSE | CPU_SSE2 | kAvx;
      else if (name == "sse2")
        removed |= CPU_SSE2 | kAvx;
      else if (name == "3dnow")
        removed |= CPU_3DNOW;
      else if (name == "avx2")
        removed |= kAvx;
      else if (name == "avx512")
        removed |= CPU_AVX512VBMI;
      name.clear();
      if (c == '\0') break;
    } else {
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return features & ~removed;
}

uint32_t SelectionFeatures(const CpuidWords& words, const char* disableText) {
  return RemoveCpuFeatures(DecodeCpuFeatures(words), disableText);
}

CpuidWords ReadCpuidWords() {
  CpuidWords w;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  w.maxLeaf = __get_cpuid_max(0, nullptr);
  // Without leaf 1 every other word stays zero, so the decoded word is 0.
  if (w.maxLeaf < 1) return w;
  __cpuid(1, eax, ebx, ecx, edx);
  w.leaf1Ecx = ecx;
  w.leaf1Edx = edx;
  if (w.maxLeaf >= 7) {
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    w.leaf7Ebx = ebx;
    w.leaf7Ecx = ecx;
  }
  // XGETBV faults unless the system has set OSXSAVE.
  if (w.leaf1Ecx & kEcxOsxsave) {
    uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    w.xcr0 = (static_cast<uint64_t>(hi) << 32) | lo;
  }
  w.maxExtendedLeaf = __get_cpuid_max(0x80000000u, nullptr);
  if (w.maxExtendedLeaf >= 0x80000001u) {
    __cpuid(0x80000001u, eax, ebx, ecx, edx);
    w.extendedLeaf1Edx = edx;
  }
  return w;
}

uint32_t DetectCpuFeatures() { return DecodeCpuFeatures(ReadCpuidWords()); }

const uint32_t& GetCpuFeatureFlags() {
  static std::once_flag once;
  static uint32_t word = 0;
  std::call_once(once, [] {
    // The environment is read only here, so changing it after the first call has no effect.
    word = SelectionFeatures(ReadCpuidWords(), std::getenv(kCpuDisableEnv));
  });
  return word;
}

}  // namespace port
