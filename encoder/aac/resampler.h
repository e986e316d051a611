// Sample-rate conversion of 16-bit interleaved PCM into a ring of frames:
// libresample with one handle per input channel, or a plain copy when the
// rates are equal. No lock of its own (runs under the encoder's lock).
#ifndef KESTRIUM_ENCODER_AAC_RESAMPLER_H_
#define KESTRIUM_ENCODER_AAC_RESAMPLER_H_

#include "aac/aligned_samples.h"
#include "aac/audio_ring_buffer.h"

class CResampler {
 public:
  CResampler() = default;
  virtual ~CResampler();
  CResampler(const CResampler&) = delete;
  CResampler& operator=(const CResampler&) = delete;

  // Channel counts must be 1 or 2. maxInFrames is the largest block Write
  // takes at once; the ring holds 2 x max(ringFrames, converted maxInFrames)
  // frames. 1/0; on failure everything is closed again.
  int Init(int inRate, int inChannels, int outRate, int outChannels,
           int maxInFrames, int ringFrames, int highQuality);
  void Close();

  // Converts frames of input-channel PCM (may be unaligned) into the ring.
  // 0 when the ring has no room for the result or when the converter stops
  // making progress; the caller drops the rest of the block then.
  int Write(const short* pcm, int frames);
  // frames of output-channel PCM out of the ring: all or none.
  int Read(short* dst, int frames);
  int GetUsed() const { return ring_.GetUsed(); }

  // Converts up to *inFrames input frames into at most *outFrames frames at
  // out (input-channel layout); both become the counts used and produced.
  void Process(const short* in, int* inFrames, short* out, int* outFrames);

  // One converted float sample back to 16 bits: scaled to 32 bits with
  // both ends of the range clamped, rounded, and the top 16 bits kept.
  static short FloatToSample(float value);

 private:
  int inRate_ = 0;
  int inChannels_ = 0;
  int outRate_ = 0;
  int outChannels_ = 0;
  int maxInFrames_ = 0;
  CAudioRingBuffer ring_;
  void* handles_[2] = {nullptr, nullptr};  // libresample, per input channel
  double factor_ = 1.0;                    // outRate / inRate
  AlignedSamples<float> inFloat_;          // maxInFrames_
  AlignedSamples<float> outFloat_;         // outLen_
  int outLen_ = 0;
};

#endif  // KESTRIUM_ENCODER_AAC_RESAMPLER_H_
