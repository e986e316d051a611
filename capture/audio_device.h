// The one small interface every audio input of the library has, whatever
// drives it (the synthetic tone, an ALSA PCM).
#ifndef KESTRIUM_CAPTURE_AUDIO_DEVICE_H_
#define KESTRIUM_CAPTURE_AUDIO_DEVICE_H_

#include <cstdint>

#include "handle_object.h"
#include "libvqstream2.h"

namespace vqs {

constexpr int kAudioRate = 48000;
constexpr int kAudioChannels = 2;
constexpr int kAudioBlockFrames = 1024;
constexpr int kAudioBlockBytes = kAudioBlockFrames * kAudioChannels * 2;

// The level of a block as the level callback reports it: the peak of
// either channel as 0..100 of full scale.
int PeakLevel(const int16_t* pcm, int frames);

class AudioDevice : public HandleObject {
 public:
  virtual bool SetFormat(int rate, int channels, int blockFrames,
                         int bufferBlocks) = 0;
  virtual void SetPcmCallback(AudioPcmCallback cb, void* user) = 0;
  virtual void SetLevelCallback(AudioLevelCallback cb, void* user) = 0;
  virtual void SetMonitor(bool on) = 0;
  virtual bool Start() = 0;
  virtual bool Stop() = 0;
  // Overruns the input recovered from since it was opened.
  virtual int Overruns() = 0;
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_AUDIO_DEVICE_H_
