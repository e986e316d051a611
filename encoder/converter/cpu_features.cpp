/*
 * Builds the process-wide processor feature word. CPUID leaf 1 and extended leaf 0x80000001 are
 * read, and their EDX bits are mapped to the converter's feature flags. The names listed in the
 * kCpuDisableEnv environment variable are then masked out, and GetCpuFeatureFlags computes this
 * once and hands out the stored word.
 */
#include "converter/cpu_features.h"

#include <cpuid.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace colorconv {

uint32_t DecodeCpuFeatures(uint32_t leaf1Edx, uint32_t maxExtendedLeaf,
                           uint32_t extendedLeaf1Edx) {
  uint32_t word = 0;
  if (leaf1Edx & (1u << 23)) word |= CPU_MMX;
  // SSE bit 25 sets MMXEXT as well; extended bit 22 can set it without SSE.
  if (leaf1Edx & (1u << 25)) word |= CPU_MMXEXT | CPU_SSE;
  if (leaf1Edx & (1u << 26)) word |= CPU_SSE2;
  // The extended EDX is only consulted when that leaf exists.
  if (maxExtendedLeaf >= 0x80000001u) {
    if (extendedLeaf1Edx & (1u << 31)) word |= CPU_3DNOW;
    if (extendedLeaf1Edx & (1u << 22)) word |= CPU_MMXEXT;
  }
  return word;
}

uint32_t RemoveCpuFeatures(uint32_t features, const char* text) {
  if (text == nullptr) return features;
  uint32_t removed = 0;
  std::string name;
  for (const char* p = text;; ++p) {
    const char c = *p;
    // Tokens are split on comma, space, semicolon or tab and compared lowercased; empty and
    // unknown tokens remove nothing. Example: "SSE;3dnow" removes SSE, SSE2 and 3DNow!.
    if (c == '\0' || c == ',' || c == ' ' || c == ';' || c == '\t') {
      if (name == "all") removed |= ~0u;
      else if (name == "mmx") removed |= CPU_MMX | CPU_MMXEXT | CPU_3DNOW;
      else if (name == "mmxext") removed |= CPU_MMXEXT;
      else if (name == "sse") removed |= CPU_SSE | CPU_SSE2;
      else if (name == "sse2") removed |= CPU_SSE2;
      else if (name == "3dnow") removed |= CPU_3DNOW;
      name.clear();
      if (c == '\0') break;
    } else {
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return features & ~removed;
}

uint32_t DetectCpuFeatures() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx1 = 0, edxExt = 0, maxExt = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx1)) return 0;
  maxExt = __get_cpuid_max(0x80000000u, nullptr);
  if (maxExt >= 0x80000001u) __cpuid(0x80000001u, eax, ebx, ecx, edxExt);
  return DecodeCpuFeatures(edx1, maxExt, edxExt);
}

const uint32_t& GetCpuFeatureFlags() {
  static std::once_flag once;
  static uint32_t word = 0;
  std::call_once(once, [] {
    // Runs once, so a later change of the environment variable does not change the word.
    word = RemoveCpuFeatures(DetectCpuFeatures(), std::getenv(kCpuDisableEnv));
  });
  return word;
}

}  // namespace colorconv
