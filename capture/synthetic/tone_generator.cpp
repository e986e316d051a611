#include "synthetic/tone_generator.h"

#include <cmath>
#include <cstdlib>

namespace vqs {

int ToneGenerator::Render(uint64_t startNs, uint64_t firstSample,
                          int16_t* out) const {
  constexpr double kTwoPi = 6.283185307179586;
  for (int j = 0; j < kAudioBlockFrames; ++j) {
    const uint64_t n = firstSample + static_cast<uint64_t>(j);
    const uint64_t t = startNs + SampleNs(n);
    const bool beep = t % 1000000000ull < kBeepNs;
    const double hz = beep ? kBeepHz : toneHz_;
    const double amplitude = beep ? 0.5 : 0.25;  // -6 dBFS, -12 dBFS
    // The phase from the sample number alone keeps the tone continuous
    // across blocks; fmod keeps it exact for long runs.
    const double cycles =
        std::fmod(static_cast<double>(n) * hz / kAudioRate, 1.0);
    const int v = static_cast<int>(
        std::lround(amplitude * 32767 * std::sin(kTwoPi * cycles)));
    out[2 * j] = static_cast<int16_t>(v);
    out[2 * j + 1] = static_cast<int16_t>(v);
  }
  return PeakLevel(out, kAudioBlockFrames);
}

}  // namespace vqs
