// The PCM input stage: takes interleaved 16-bit PCM in blocks of any size,
// converts it to the output rate and hands it on in frames of a fixed size.
// No lock of its own: it runs under the lock of the module that owns it.
#ifndef KESTRIUM_ENCODER_AAC_EXTERNAL_SOURCE_H_
#define KESTRIUM_ENCODER_AAC_EXTERNAL_SOURCE_H_

#include "aac/aligned_samples.h"
#include "aac/resampler.h"

class IExternalSourceCallback {
 public:
  // One whole frame of output-channel PCM, valid during the call only.
  virtual void OnExtSoundStream(const short* pcm, int samplesPerChannel) = 0;

 protected:
  ~IExternalSourceCallback() = default;
};

class CExternalSource {
 public:
  CExternalSource() = default;
  virtual ~CExternalSource() = default;
  CExternalSource(const CExternalSource&) = delete;
  CExternalSource& operator=(const CExternalSource&) = delete;

  // A hook per frame, called just before the callback.
  virtual void OnFrame(short* frame, int samplesPerChannel) {
    (void)frame;
    (void)samplesPerChannel;
  }

  // Output format, frame size (samples per channel) and the receiver; 1/0.
  int Init(int outRate, int outChannels, int frameSamples,
           IExternalSourceCallback* callback);
  // Input format; reopens the converter. 1/0.
  int SetInputFormat(int inRate, int inChannels);
  // Takes frames of input PCM (pcm may be unaligned) in chunks of at most
  // one second and hands every whole frame on. A chunk the converter
  // refuses drops the rest of the block.
  void Push(const short* pcm, int frames);
  // Output frames waiting for the rest of their frame.
  int HeldFrames() const { return resampler_.GetUsed(); }

 private:
  CResampler resampler_;
  int inRate_ = 0;
  int inChannels_ = 0;
  int outRate_ = 0;
  int outChannels_ = 0;
  int frameSamples_ = 0;
  AlignedSamples<short> frame_;  // frameSamples_ x outChannels_
  IExternalSourceCallback* callback_ = nullptr;
};

#endif  // KESTRIUM_ENCODER_AAC_EXTERNAL_SOURCE_H_
