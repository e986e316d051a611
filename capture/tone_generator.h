// The synthetic sound: a steady tone, replaced by a louder 3 kHz beep during
// the first 100 ms of every whole second of CLOCK_MONOTONIC.
#ifndef KESTRIUM_CAPTURE_TONE_GENERATOR_H_
#define KESTRIUM_CAPTURE_TONE_GENERATOR_H_

#include <cstdint>

namespace vqs {

constexpr int kAudioRate = 48000;
constexpr int kAudioChannels = 2;
constexpr int kAudioBlockFrames = 1024;
constexpr int kAudioBlockBytes = kAudioBlockFrames * kAudioChannels * 2;

class ToneGenerator {
 public:
  static constexpr double kBeepHz = 3000;
  static constexpr uint64_t kBeepNs = 100000000;  // 100 ms

  explicit ToneGenerator(double toneHz) : toneHz_(toneHz) {}
  // Writes kAudioBlockFrames stereo frames; the first frame is sample number
  // firstSample of a stream whose sample 0 was captured at startNs.
  // Returns the peak as 0..100.
  int Render(uint64_t startNs, uint64_t firstSample, int16_t* out) const;

 private:
  double toneHz_;
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_TONE_GENERATOR_H_
