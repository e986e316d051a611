// The processor features this system's SIMD code may use: CPUID and XGETBV
// read once, and the environment override that removes features, shared by
// the encoder's converter and the renderer's rows.
#ifndef KESTRIUM_PORT_CPU_FEATURES_H_
#define KESTRIUM_PORT_CPU_FEATURES_H_

#include <cstdint>

namespace port {

enum : uint32_t {
  CPU_MMX = 1,
  CPU_MMXEXT = 2,  // the MMX extensions: SSE's integer part or AMD's own
  CPU_SSE = 4,
  CPU_SSE2 = 8,
  CPU_3DNOW = 16,
  CPU_AVX2 = 32,  // the processor has AVX2 and the system saves the YMM state
  // AVX-512 F, VL, BW and VBMI (byte permutes) beside AVX2, and the system
  // saves the ZMM and mask state.
  CPU_AVX512VBMI = 64,
};

// Environment variable that removes features from the detected word, for
// benchmarks and end-to-end runs on plainer kernels. It holds names
// separated by commas or spaces: "mmx", "mmxext", "sse", "sse2", "3dnow",
// "avx2", "avx512" or "all". Removing a feature also removes those built on
// it (mmx takes mmxext and 3dnow along, sse takes sse2, sse2 takes avx2,
// avx2 takes avx512). It can never add a feature.
constexpr const char kCpuDisableEnv[] = "KESTRIUM_CPU_DISABLE";

// The CPUID and XGETBV words the feature word is made of.
struct CpuidWords {
  uint32_t maxLeaf = 0;  // EAX of leaf 0
  uint32_t leaf1Ecx = 0;
  uint32_t leaf1Edx = 0;
  uint32_t leaf7Ebx = 0;  // leaf 7, sub-leaf 0
  uint32_t leaf7Ecx = 0;
  uint32_t maxExtendedLeaf = 0;   // EAX of leaf 0x80000000
  uint32_t extendedLeaf1Edx = 0;  // leaf 0x80000001
  uint64_t xcr0 = 0;              // XGETBV(0); read only when OSXSAVE is set
};

// The feature word from those words. Leaf 7 counts only when maxLeaf is at
// least 7, leaf 0x80000001 only when maxExtendedLeaf is at least
// 0x80000001. AVX2 counts only when the system has enabled the XMM and YMM
// state (OSXSAVE and AVX in leaf 1, XCR0 bits 1 and 2): a processor with
// AVX2 under a system that does not save the upper halves must not run it.
// AVX-512 VBMI counts only beside AVX2 and when the system also saves the
// mask and ZMM state (XCR0 bits 5 to 7), without which every AVX-512
// instruction faults, whatever its register width.
uint32_t DecodeCpuFeatures(const CpuidWords& words);

// The word with the features named in text (the environment variable's
// value, may be null) removed.
uint32_t RemoveCpuFeatures(uint32_t features, const char* text);

// The word a kernel selection reads for a processor with these words
// under this value of kCpuDisableEnv (may be null): what GetCpuFeatureFlags
// computes for the processor it runs on.
uint32_t SelectionFeatures(const CpuidWords& words, const char* disableText);

// Runs CPUID (and XGETBV where the system offers it) on this processor.
CpuidWords ReadCpuidWords();
uint32_t DetectCpuFeatures();

// SelectionFeatures of this processor and of kCpuDisableEnv's value,
// computed once per process (thread-safe) and cached.
const uint32_t& GetCpuFeatureFlags();

}  // namespace port

#endif  // KESTRIUM_PORT_CPU_FEATURES_H_
