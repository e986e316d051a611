// What the muxer needs of an AAC encoder it is bound to.
#ifndef KESTRIUM_ENCODER_AUDIO_MODULE_BASE_H_
#define KESTRIUM_ENCODER_AUDIO_MODULE_BASE_H_

#include "h264_module_base.h"

class IAudioEncoderBaseModule {
 public:
  virtual ~IAudioEncoderBaseModule() = default;
  // 0 when no encoder is open, else 1 with the output sample rate, the
  // channel count (2) and the samples per frame and channel (1024).
  virtual int GetAudioParams(int* sampleRate, int* channels,
                             int* samplesPerFrame) = 0;
  // Installs (or with NULL removes) the muxer's sink, under the module lock.
  virtual void SetSink(IVoIPSink* sink) = 0;
  // Encodes and delivers the frames the encoder still holds back, callback
  // first, then sink. A muxer being closed calls it; so does Destroy.
  virtual void Flush() = 0;
};

#endif  // KESTRIUM_ENCODER_AUDIO_MODULE_BASE_H_
