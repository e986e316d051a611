/*
 * Peak magnitude over every sample of both channels, clamped to 32767, rounded to 0..100.
 */
#include "audio_device.h"

namespace vqs {

int PeakLevel(const int16_t* pcm, int frames) {
  int peak = 0;
  for (int i = 0; i < frames * kAudioChannels; ++i) {
    const int v = pcm[i] < 0 ? -pcm[i] : pcm[i];
    if (v > peak) peak = v;
  }
  if (peak > 32767) peak = 32767;
  return (peak * 100 + 16383) / 32767;
}

}  // namespace vqs
