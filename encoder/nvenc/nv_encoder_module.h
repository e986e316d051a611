// NVIDIA hardware H.264 back end (type 4): the module behind the handle. It
// converts the caller's frames to NV12, hands them to CNVENC, and turns
// each unit CNVENC takes out into the two deliveries, muxer sink first,
// then callback. Units come out pool-size puts late, inside later puts.
#ifndef KESTRIUM_ENCODER_NVENC_NV_ENCODER_MODULE_H_
#define KESTRIUM_ENCODER_NVENC_NV_ENCODER_MODULE_H_

#include <atomic>
#include <vector>

#include "converter/color_space_converter.h"
#include "h264_module_base.h"
#include "nvenc/nvenc.h"
#include "port/mutex.h"
#include "port/thread_annotations.h"

class CNvEncoderModule : public IH264EncoderBaseModule, public INVENCCallback {
 public:
  CNvEncoderModule() = default;
  CNvEncoderModule(const CNvEncoderModule&) = delete;
  CNvEncoderModule& operator=(const CNvEncoderModule&) = delete;
  ~CNvEncoderModule() override;

  // Called once by the create export. 0 when the colour code has no way to
  // NV12 (YVYU, VYUY, unknown codes), a size is odd or out of range, the
  // rates are unusable, or no encode session opens; the caller then
  // releases the module with Destroy.
  int Init(int colorFormat, const H264EncoderParams* params) EXCLUDES(lock_);

  // Forgets the sink, drains what the pool still holds to the callback,
  // forgets the callback, closes the encoder and deletes the object.
  void Destroy() override EXCLUDES(lock_);
  // The size and the SPS and PPS the session reports.
  int GetOutputParams(int* frameDuration, int* width, int* height,
                      unsigned char* sps, int* spsBytes, unsigned char* pps,
                      int* ppsBytes) override EXCLUDES(lock_);
  // Takes effect at the next picture the encoder takes: a put that fails
  // keeps it for the next put.
  void ForceKeyFrame() override;
  // Under the module lock: waits for a delivery under way.
  void SetSink(IVoIPSink* sink) override EXCLUDES(lock_);
  // Converts and encodes one picture (lines stride pixels apart, at least
  // the width) and delivers the unit whose buffer it needs. Throws the
  // text "NVENC output exception" when the sink or the callback threw;
  // both are then forgotten and the encoder goes on.
  int PutFrame(const unsigned char* frame, int stride) override EXCLUDES(lock_);
  // Delivers every unit still in the pool (sink, then callback). Never
  // throws: an output that throws here is forgotten and the drain goes on.
  // Afterwards PutFrame returns 0.
  int Flush() override EXCLUDES(lock_);

  // What Init gives CNVENC for these parameters; false when refused.
  static bool MakeConfig(const H264EncoderParams& params,
                         NvEncodeConfig* config);
  // The pool entries an encoder of these parameters holds.
  size_t BufferCount() EXCLUDES(lock_);

 private:
  void OnEncodedFrame(const unsigned char* data, int bytes,
                      const EncodedFrameInfo* info, int infoBytes) override;
  // Conversion mode and converters for the colour code; false when the
  // code has none.
  bool SelectInputFormat(int colorFormat) REQUIRES(lock_);
  // The frame as NV12 in nv12_ (or the frame itself); nullptr when a
  // conversion failed.
  const unsigned char* ToNv12(const unsigned char* frame, int stride,
                              int* pitch) REQUIRES(lock_);
  void ReleaseConverters() REQUIRES(lock_);

  static const char kOutputException[];

  // Guards the encoder, the converters and their buffers, and callback and
  // sink while a unit is delivered (sink_, callback_ and user_ live in the
  // interface class, where this lock cannot be named: they are written
  // under it except at create, before the handle is handed out). Lock
  // order: this lock, then the CUDA wrapper's or the muxer's (delivery
  // enters the muxer's sink under it).
  port::Mutex lock_;
  CNVENC nvenc_ GUARDED_BY(lock_);
  std::atomic<bool> forceKeyFrame_{false};  // set without the lock
  // 0: NV12 taken as it is; 1: one conversion to NV12; 2: two, through YUYV.
  int mode_ GUARDED_BY(lock_) = 0;
  int bytesPerPixel_ GUARDED_BY(lock_) = 1;  // of the source, for its pitch
  int convertFlags_ GUARDED_BY(lock_) = 0;
  CColorSpaceConverter* converter1_ GUARDED_BY(lock_) = nullptr;
  CColorSpaceConverter* converter2_ GUARDED_BY(lock_) = nullptr;
  std::vector<unsigned char> yuyv_ GUARDED_BY(lock_);
  int yuyvPitch_ GUARDED_BY(lock_) = 0;
  std::vector<unsigned char> nv12_ GUARDED_BY(lock_);
  int nv12Pitch_ GUARDED_BY(lock_) = 0;
  bool outputThrew_ GUARDED_BY(lock_) = false;  // during the current call
  bool drained_ GUARDED_BY(lock_) = false;
};

// 1 when an NVENC session opens on the first CUDA device (and is closed
// again), else 0. Quick where the driver libraries are missing.
int IsNvEncoderAvailable();

#endif  // KESTRIUM_ENCODER_NVENC_NV_ENCODER_MODULE_H_
