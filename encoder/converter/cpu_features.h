// The processor feature word that picks the converter's kernel variants.
#ifndef KESTRIUM_ENCODER_CONVERTER_CPU_FEATURES_H_
#define KESTRIUM_ENCODER_CONVERTER_CPU_FEATURES_H_

#include <cstdint>

namespace colorconv {

enum : uint32_t {
  CPU_MMX = 1,
  CPU_MMXEXT = 2,  // the MMX extensions: SSE's integer part or AMD's own
  CPU_SSE = 4,
  CPU_SSE2 = 8,
  CPU_3DNOW = 16,
};

// Environment variable that removes features from the detected word, for
// benchmarks and end-to-end runs on plainer kernels. It holds names
// separated by commas or spaces: "mmx", "mmxext", "sse", "sse2", "3dnow" or
// "all". Removing a feature also removes those built on it (mmx takes mmxext
// and 3dnow along, sse takes sse2). It can never add a feature.
constexpr const char kCpuDisableEnv[] = "KESTRIUM_CPU_DISABLE";

// The feature word from the EDX words of CPUID leaf 1 and leaf 0x80000001;
// maxExtendedLeaf is EAX of leaf 0x80000000 (leaf 0x80000001's EDX counts
// only when it is at least 0x80000001).
uint32_t DecodeCpuFeatures(uint32_t leaf1Edx, uint32_t maxExtendedLeaf,
                           uint32_t extendedLeaf1Edx);

// The word with the features named in text (the environment variable's
// value, may be null) removed.
uint32_t RemoveCpuFeatures(uint32_t features, const char* text);

// Runs CPUID on this processor.
uint32_t DetectCpuFeatures();

// The detected word less what kCpuDisableEnv removes, computed once per
// process (thread-safe) and cached.
const uint32_t& GetCpuFeatureFlags();

}  // namespace colorconv

#endif  // KESTRIUM_ENCODER_CONVERTER_CPU_FEATURES_H_
