// The AAC encoder behind the VQE_ AAC exports: 48 kHz stereo 16-bit PCM in
// blocks of any size -> input stage (rate conversion, 1024-sample frames) ->
// AAC LC -> the caller's callback, then the bound muxer's sink.
//
// The handle given out is the address of the IAudioEncoderBaseModule
// sub-object, so a muxer can reinterpret it as that interface.
#ifndef KESTRIUM_ENCODER_AAC_AAC_ENCODER_MODULE_H_
#define KESTRIUM_ENCODER_AAC_AAC_ENCODER_MODULE_H_

#include <cstdint>

#include "aac/aac_codec.h"
#include "aac/external_source.h"
#include "audio_module_base.h"
#include "libvqencoder.h"
#include "port/critical_section.h"
#include "port/thread_annotations.h"

class CAACEncoderModule : public IExternalSourceCallback,
                          public IAudioEncoderBaseModule {
 public:
  CAACEncoderModule() = default;
  ~CAACEncoderModule() override;
  CAACEncoderModule(const CAACEncoderModule&) = delete;
  CAACEncoderModule& operator=(const CAACEncoderModule&) = delete;

  // Opens the encoder for outSampleRate stereo; 1/0 (nothing stays open on
  // failure).
  int Open(int outSampleRate, const AACEncoderParams* params);

  // Takes bytes / 4 stereo frames (a remainder is ignored); every whole
  // frame is encoded and delivered inside the call. Whatever a callback or
  // sink throws leaves as the text "AAC PutFrame exception"; both stay set.
  virtual void PutFrame(const unsigned char* pcm, int bytes, int, int);

  // One frame from the input stage: runs inside PutFrame, under the lock
  // PutFrame holds (the input stage calls back while it pushes).
  void OnExtSoundStream(const short* pcm, int samplesPerChannel) override
      REQUIRES(lock_);

  void SetCallback(EncodedDataCallback cb, void* user);
  void SetSink(IVoIPSink* sink) override;
  int GetAudioParams(int* sampleRate, int* channels,
                     int* samplesPerFrame) override;
  // Delivers the frames the encoder still holds back (callback, then sink);
  // input after it starts a new AAC stream. Input short of a whole frame
  // stays queued for the next put: no silence is padded into the stream.
  // Never throws: a throwing receiver is skipped for that frame. Takes the
  // module lock and calls the sink inside it, so a muxer calls it without
  // holding its own lock (the order is module lock, then muxer lock).
  void Flush() override EXCLUDES(lock_);

  // Forgets the sink (its muxer may be gone already), drains to the
  // callback, forgets the callback, closes everything and deletes this.
  void Destroy();

  static AACEncoderHandle ToHandle(CAACEncoderModule* m) {
    return reinterpret_cast<AACEncoderHandle>(
        static_cast<IAudioEncoderBaseModule*>(m));
  }
  static CAACEncoderModule* FromHandle(AACEncoderHandle h) {
    return static_cast<CAACEncoderModule*>(
        reinterpret_cast<IAudioEncoderBaseModule*>(h));
  }

 private:
  void Close() REQUIRES(lock_);
  // Flush's work, for Destroy, which holds the lock already.
  void FlushLocked() REQUIRES(lock_);
  // Hands out_[0..bytes) on; lets what the receivers throw pass.
  void Deliver(int bytes) REQUIRES(lock_);

  // The module's one lock; the muxer's lock comes after it (see Flush).
  port::CriticalSection lock_;
  EncodedDataCallback callback_ GUARDED_BY(lock_) = nullptr;
  void* user_ GUARDED_BY(lock_) = nullptr;
  IVoIPSink* sink_ GUARDED_BY(lock_) = nullptr;
  EncodedFrameInfo info_ GUARDED_BY(lock_) = {};
  aaccodec::faacEncHandle encoder_ GUARDED_BY(lock_) = nullptr;
  CExternalSource* source_ GUARDED_BY(lock_) = nullptr;
  unsigned char* out_ GUARDED_BY(lock_) = nullptr;  // maxOutputBytes_
  unsigned long maxOutputBytes_ GUARDED_BY(lock_) = 0;
  int sampleRate_ GUARDED_BY(lock_) = 0;
  int channels_ GUARDED_BY(lock_) = 0;
  int samplesPerFrame_ GUARDED_BY(lock_) = 0;
};

#endif  // KESTRIUM_ENCODER_AAC_AAC_ENCODER_MODULE_H_
