// Intel hardware H.264 back end (type 2): the module behind the handle. It
// turns H264EncoderParams into the pipeline's settings, and each bitstream
// the pipeline hands back into an EncodedFrameInfo and the two deliveries,
// muxer sink first, then callback.
#ifndef KESTRIUM_ENCODER_MFX_MFX_ENCODER_MODULE_H_
#define KESTRIUM_ENCODER_MFX_MFX_ENCODER_MODULE_H_

#include <atomic>
#include <cstdint>

#include "h264_module_base.h"
#include "mfx/mfx_encoder.h"
#include "port/mutex.h"
#include "port/thread_annotations.h"

class CMfxEncoderModule : public IH264EncoderBaseModule,
                          public IMfxEncoderCallback {
 public:
  CMfxEncoderModule() = default;
  CMfxEncoderModule(const CMfxEncoderModule&) = delete;
  CMfxEncoderModule& operator=(const CMfxEncoderModule&) = delete;
  ~CMfxEncoderModule() override = default;

  // Called once by the create export. 0 when the colour code has no loader
  // (RGB24, YVYU, UYVY, VYUY), a size is odd or out of range, the rates are
  // unusable, or no hardware session opens; the caller then releases the
  // module with Destroy.
  int Init(int colorFormat, const H264EncoderParams* params) EXCLUDES(lock_);

  // Forgets the sink, drains what the pipeline still holds to the
  // callback, forgets the callback, closes the pipeline and deletes the
  // object.
  void Destroy() override EXCLUDES(lock_);
  // The encoded (output) size, and the parameter sets the SDK reported.
  int GetOutputParams(int* frameDuration, int* width, int* height,
                      unsigned char* sps, int* spsBytes, unsigned char* pps,
                      int* ppsBytes) override EXCLUDES(lock_);
  // Takes effect at the next picture the encoder takes: a put that fails
  // keeps it for the next put.
  void ForceKeyFrame() override;
  // Under the module lock: waits for a delivery under way.
  void SetSink(IVoIPSink* sink) override EXCLUDES(lock_);
  // Encodes one picture (lines stride pixels apart, at least the width) and
  // delivers the bitstreams that come out. Throws the text
  // "MFX output exception" when the sink or the callback threw; both are
  // then forgotten and the encoder goes on.
  int PutFrame(const unsigned char* frame, int stride) override EXCLUDES(lock_);
  // Delivers every picture still in the pipeline (sink, then callback).
  // Never throws: an output that throws here is forgotten and the drain
  // goes on. Afterwards PutFrame returns 0.
  int Flush() override EXCLUDES(lock_);

  // The settings for a colour code and parameters; false when they are
  // refused (see Init).
  static bool MakeSettings(int colorFormat, const H264EncoderParams& params,
                           MfxEncodeSettings* settings);

 private:
  void OnEncodedFrame(const unsigned char* data, int bytes,
                      const MfxOutputRecord* record, int recordBytes,
                      void* user) override;

  static const char kOutputException[];

  // Guards the pipeline, the output count and record, and callback and sink
  // while a unit is delivered (sink_, callback_ and user_ live in the
  // interface class, where this lock cannot be named: they are written
  // under it except at create, before the handle is handed out). Lock
  // order: this lock, then the muxer's (delivery enters the muxer's sink
  // under it).
  port::Mutex lock_;
  CMfxEncoder encoder_ GUARDED_BY(lock_);
  std::atomic<bool> forceKeyFrame_{false};      // set without the lock
  uint64_t outputCount_ GUARDED_BY(lock_) = 0;  // bitstreams delivered so far
  EncodedFrameInfo info_ GUARDED_BY(lock_){};
  bool outputThrew_ GUARDED_BY(lock_) = false;  // during the current call
  bool drained_ GUARDED_BY(lock_) = false;
  int encodedWidth_ GUARDED_BY(lock_) = 0;
  int encodedHeight_ GUARDED_BY(lock_) = 0;
};

// 1 when a hardware session of the Intel Media SDK opens on this machine
// (and is closed again), else 0. Quick where there is no render node.
int IsMfxEncoderAvailable();

#endif  // KESTRIUM_ENCODER_MFX_MFX_ENCODER_MODULE_H_
