// Software H.264 back end over libx264, and the machinery it shares with the
// H.262 module derived from it: the module lock, the picture counter that is
// the encoder's input time, the conversion of output times to 90 kHz, key
// frame forcing and the delivery of each unit (callback, then sink).
#ifndef KESTRIUM_ENCODER_H264_ENCODER_MODULE_H_
#define KESTRIUM_ENCODER_H264_ENCODER_MODULE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <x264.h>
}

#include "converter/color_space_converter.h"
#include "h264_module_base.h"
#include "port/critical_section.h"
#include "port/log.h"
#include "port/thread_annotations.h"

class CH264EncoderModule : public IH264EncoderBaseModule {
 public:
  CH264EncoderModule();
  CH264EncoderModule(const CH264EncoderModule&) = delete;
  CH264EncoderModule& operator=(const CH264EncoderModule&) = delete;
  ~CH264EncoderModule() override;

  // Called once by the create export. 0 when the colour code is refused, the
  // size or rates are unusable, or the encoder does not open; the caller then
  // releases the module with Destroy.
  int Init(int colorFormat, const H264EncoderParams* params) EXCLUDES(lock_);

  // Forgets the sink, drains what the encoder still holds to the callback,
  // forgets the callback, closes the encoder and deletes the object.
  void Destroy() override EXCLUDES(lock_);
  int GetOutputParams(int* frameDuration, int* width, int* height,
                      unsigned char* sps, int* spsBytes, unsigned char* pps,
                      int* ppsBytes) override EXCLUDES(lock_);
  void ForceKeyFrame() override;
  // Under the module lock: waits for a delivery under way.
  void SetSink(IVoIPSink* sink) override EXCLUDES(lock_);
  // Encodes one picture; delivers every unit the encoder gives out. Throws
  // the text "X264 output exception" when the callback or the sink threw.
  int PutFrame(const unsigned char* frame, int stride) override EXCLUDES(lock_);
  // Delivers the pictures still inside the encoder. Never throws: a callback
  // or sink that throws here is forgotten as in a put and the drain goes on.
  // Once the encoder held pictures back and was drained, it takes no more
  // pictures (PutFrame returns 0).
  int Flush() override EXCLUDES(lock_);

  // Opens the encoder for the parameters; overridden by the H.262 module.
  virtual int Open(const H264EncoderParams* params) REQUIRES(lock_);

  // The colour space handed to x264 for a colour code (0 = refused). Sets
  // the needs-conversion flag and the converter's source pitch.
  int SelectInputFormat(int colorFormat) REQUIRES(lock_);
  static int ProfileIndex(int profileIdc);
  static int PresetIndex(int speed);
  static const char* const kProfileNames[8];
  static const char* const kPresetNames[10];

  // Fills an x264 parameter record the way Open does: preset and tune
  // first, then the fields, the profile last. 0 when x264 refuses the preset
  // or the profile. Shared with the benchmark that drives x264 directly.
  static int BuildX264Params(const H264EncoderParams& params, int csp,
                             x264_param_t* out);

 protected:
  // Steps of one back end; all run under lock_.
  virtual bool EncoderOpen() const REQUIRES(lock_) {
    return encoder_ != nullptr;
  }
  // Encodes the picture (frame laid out as colorFormat_ with the given pitch
  // in pixels) and delivers what comes out.
  virtual int EncodePicture(const unsigned char* frame, int stride)
      REQUIRES(lock_);
  // Encodes with no input until the encoder holds nothing back.
  virtual int Drain() REQUIRES(lock_);
  virtual void CloseEncoder() REQUIRES(lock_);

  // Hands one unit to the callback, then to the sink; 0-byte units are never
  // delivered. When either throws, both are forgotten and the text
  // kOutputException is thrown (the caller's scope lock then releases).
  void Deliver(const unsigned char* data, size_t bytes, bool keyFrame,
               int64_t pts, int64_t dts) REQUIRES(lock_);
  // A library time (in pictures) in 90 kHz units, truncating.
  int64_t To90kHz(int64_t t) const;
  // The plane layout of a frame taken directly (I420 or NV12 at the caller's
  // pitch in pixels), or of the converted picture when frame is NULL. The
  // encoders only read through it. false when the pitch is below the width.
  bool SourcePlanes(const unsigned char* frame, int stride,
                    x264_image_t* img) const REQUIRES(lock_);

  static const char kOutputException[];

  // Guards the encoder, the pictures, the picture counter, and callback and
  // sink while a unit is delivered (sink_, callback_ and user_ live in the
  // interface class, where this lock cannot be named: they are written
  // under it except at create, before the handle is handed out). Lock
  // order: this lock, then the muxer's (delivery enters the muxer's sink
  // under it); the muxer never calls in while holding its own.
  port::CriticalSection lock_;
  std::atomic<bool> forceKeyFrame_{false};  // set without the lock
  // Library input time of the next picture.
  int64_t pictureCount_ GUARDED_BY(lock_) = 0;
  int keyFrameInterval_ GUARDED_BY(lock_) = 0;
  int bitrate_ GUARDED_BY(lock_) = 0;
  bool drained_ GUARDED_BY(lock_) =
      false;  // the encoder was told the input has ended
  bool needsConversion_ GUARDED_BY(lock_) = false;
  // The converter's source pitch: x stride.
  int sourceBytesPerPixel_ GUARDED_BY(lock_) = 0;
  int csp_ GUARDED_BY(lock_) = 0;  // x264 colour space of the input
  EncodedFrameInfo info_ GUARDED_BY(lock_){};
  // I420 picture the converter writes into (allocated only for codes that
  // need conversion).
  x264_picture_t input_ GUARDED_BY(lock_){};
  bool inputAllocated_ GUARDED_BY(lock_) = false;
  // Codes 1, 2, 3 and 5 only.
  CColorSpaceConverter* converter_ GUARDED_BY(lock_) = nullptr;

 private:
  x264_t* encoder_ GUARDED_BY(lock_) = nullptr;
  x264_picture_t output_ GUARDED_BY(lock_){};  // x264's output picture record
  // x264's repeated warnings, counted until the encoder closes (its own
  // lock: x264 logs from its threads).
  port::RepeatedLog x264Log_;

  // Delivers the access unit of one encode call (bytes: its result) with
  // the times and key flag x264 put into output_.
  void DeliverNals(const x264_nal_t* nals, int bytes) REQUIRES(lock_);
  // Makes the converter to I420 and the picture it writes into.
  int OpenConverter(int colorFormat) REQUIRES(lock_);
  // Keeps SPS, PPS and the encoded size once the encoder is open.
  int ReadParameterSets() REQUIRES(lock_);

  std::vector<unsigned char> sps_ GUARDED_BY(lock_);  // without start code
  std::vector<unsigned char> pps_ GUARDED_BY(lock_);
  int encodedWidth_ GUARDED_BY(lock_) = 0;
  int encodedHeight_ GUARDED_BY(lock_) = 0;
};

#endif  // KESTRIUM_ENCODER_H264_ENCODER_MODULE_H_
