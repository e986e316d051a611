// The MP3 encoder behind the VQE_ MP3 exports: 48 kHz stereo 16-bit PCM to
// constant-bit-rate MP3 with LAME, delivered to the caller's callback only.
#ifndef KESTRIUM_ENCODER_AAC_MP3_ENCODER_MODULE_H_
#define KESTRIUM_ENCODER_AAC_MP3_ENCODER_MODULE_H_

#include "libvqencoder.h"
#include "port/critical_section.h"
#include "port/thread_annotations.h"

class CMP3EncoderModule {
 public:
  CMP3EncoderModule() = default;
  virtual ~CMP3EncoderModule();
  CMP3EncoderModule(const CMP3EncoderModule&) = delete;
  CMP3EncoderModule& operator=(const CMP3EncoderModule&) = delete;

  // Opens LAME for 48000 Hz stereo in, outSampleRate out; 1/0. Refuses
  // what IsSupported refuses.
  int Open(int outSampleRate, const MP3EncoderParams* params);
  // Whether LAME writes exactly this sampling rate and constant bit rate
  // (kbit/s): the MPEG-1 rates 32000, 44100, 48000 Hz with 32 to 320
  // kbit/s, the MPEG-2 rates 16000, 22050, 24000 Hz with 8 to 160, and
  // the MPEG-2.5 rates 8000, 11025, 12000 Hz with 8 to 64, each on the
  // layer-3 steps.
  static bool IsSupported(int outSampleRate, int bitrate);
  void SetCallback(EncodedDataCallback cb, void* user);

  // Encodes bytes / 4 stereo frames. The block goes to LAME in pieces of
  // one MP3 frame so that the output buffer always holds what LAME can
  // return; every non-empty result reaches the callback. What the callback
  // throws leaves the call (the lock is released).
  virtual void PutFrame(const unsigned char* pcm, int bytes, int, int);

  // Forgets the callback, flushes LAME and drops what the flush gave,
  // closes LAME and deletes this.
  void Destroy();

  // LAME's worst case for a piece of kPieceFrames frames: 1.25 x samples
  // + 7200 bytes.
  static constexpr int kPieceFrames = 1152;
  static constexpr int kOutputBytes = kPieceFrames * 5 / 4 + 7200;

 private:
  void Close() REQUIRES(lock_);

  // The module's one lock, held around LAME and the callback.
  port::CriticalSection lock_;
  EncodedDataCallback callback_ GUARDED_BY(lock_) = nullptr;
  void* user_ GUARDED_BY(lock_) = nullptr;
  // Always zero: MP3 carries no flags or times.
  const EncodedFrameInfo info_{};
  void* lame_ GUARDED_BY(lock_) = nullptr;          // lame_global_flags*
  unsigned char* out_ GUARDED_BY(lock_) = nullptr;  // kOutputBytes
  int outSampleRate_ GUARDED_BY(lock_) = 0;
};

#endif  // KESTRIUM_ENCODER_AAC_MP3_ENCODER_MODULE_H_
