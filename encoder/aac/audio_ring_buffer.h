// A ring of 16-bit interleaved audio frames. No lock of its own: its owner
// (the PCM input stage) runs under the encoder module's lock.
#ifndef KESTRIUM_ENCODER_AAC_AUDIO_RING_BUFFER_H_
#define KESTRIUM_ENCODER_AAC_AUDIO_RING_BUFFER_H_

#include "aac/aligned_samples.h"

class CAudioRingBuffer {
 public:
  CAudioRingBuffer() = default;
  virtual ~CAudioRingBuffer();
  CAudioRingBuffer(const CAudioRingBuffer&) = delete;
  CAudioRingBuffer& operator=(const CAudioRingBuffer&) = delete;

  // Storage for capacityFrames frames of channels samples; 1/0.
  int Alloc(int channels, int capacityFrames);
  void Free();

  // All n frames or none. src may be unaligned (it is copied bytewise).
  int Write(const short* src, int n);
  int Read(short* dst, int n);

  int GetUsed() const { return used_; }
  int GetFree() const { return capacity_ - used_; }
  int GetChannels() const { return channels_; }

  // Up to two regions (in frames) that together hold n frames of room or of
  // data; the second lies at the start of the storage and is present only
  // when the first one, which then ends at the end of the storage, is
  // shorter than n. Nothing moves until the matching Commit. 1/0.
  int PeekWrite(int n, short** first, int* firstCount, short** second,
                int* secondCount);
  int CommitWrite(int n);
  int PeekRead(int n, const short** first, int* firstCount,
               const short** second, int* secondCount) const;
  int CommitRead(int n);

 private:
  int capacity_ = 0;  // frames
  int channels_ = 0;
  AlignedSamples<short> storage_;
  int writeIndex_ = 0;  // frame index, below capacity_
  int readIndex_ = 0;   // frame index, below capacity_
  int used_ = 0;        // frames held
};

#endif  // KESTRIUM_ENCODER_AAC_AUDIO_RING_BUFFER_H_
