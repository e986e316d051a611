// The processor feature word that picks the converter's kernel variants:
// the platform layer's detection and override, under the converter's names.
#ifndef KESTRIUM_ENCODER_CONVERTER_CPU_FEATURES_H_
#define KESTRIUM_ENCODER_CONVERTER_CPU_FEATURES_H_

#include "port/cpu_features.h"

namespace colorconv {

using port::CPU_3DNOW;
using port::CPU_AVX2;
using port::CPU_AVX512VBMI;
using port::CPU_MMX;
using port::CPU_MMXEXT;
using port::CPU_SSE;
using port::CPU_SSE2;

using port::CpuidWords;
using port::kCpuDisableEnv;

using port::DecodeCpuFeatures;
using port::DetectCpuFeatures;
using port::GetCpuFeatureFlags;
using port::ReadCpuidWords;
using port::RemoveCpuFeatures;
using port::SelectionFeatures;

}  // namespace colorconv

#endif  // KESTRIUM_ENCODER_CONVERTER_CPU_FEATURES_H_
