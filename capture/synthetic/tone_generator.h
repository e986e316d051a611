// The synthetic sound: a steady tone, replaced by a louder 3 kHz beep during
// the first 100 ms of every whole second of the device's clock
// (CLOCK_MONOTONIC, or a simulation's virtual time line).
#ifndef KESTRIUM_CAPTURE_SYNTHETIC_TONE_GENERATOR_H_
#define KESTRIUM_CAPTURE_SYNTHETIC_TONE_GENERATOR_H_

#include <cstdint>

#include "audio_device.h"

namespace vqs {

// Nanoseconds from sample 0 to sample n (rounded down), and the samples
// that begin within ns nanoseconds of sample 0 (rounded down); exact in
// integers, so a sample on a whole millisecond lands on it.
inline uint64_t SampleNs(uint64_t n) {
  return n / kAudioRate * 1000000000ull +
         n % kAudioRate * 1000000000ull / kAudioRate;
}
inline uint64_t SamplesIn(uint64_t ns) {
  return ns / 1000000000ull * kAudioRate +
         ns % 1000000000ull * kAudioRate / 1000000000ull;
}

class ToneGenerator {
 public:
  static constexpr double kBeepHz = 3000;
  static constexpr uint64_t kBeepNs = 100000000;  // 100 ms

  explicit ToneGenerator(double toneHz) : toneHz_(toneHz) {}
  // Writes kAudioBlockFrames stereo frames; the first frame is sample number
  // firstSample of a stream whose sample 0 was captured at startNs (on the
  // device's clock). Returns the peak as 0..100.
  int Render(uint64_t startNs, uint64_t firstSample, int16_t* out) const;

 private:
  double toneHz_;
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_SYNTHETIC_TONE_GENERATOR_H_
