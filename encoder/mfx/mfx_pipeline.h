// The encoding pipeline of the Intel back end: one media session with an
// H.264 encoder and, when the input needs it, a pre-processor for colour
// conversion and scaling. Each call encodes one picture taken from the
// caller's memory; each finished bitstream goes to an IMfxEncoderCallback.
#ifndef KESTRIUM_ENCODER_MFX_MFX_PIPELINE_H_
#define KESTRIUM_ENCODER_MFX_MFX_PIPELINE_H_

#include <cstdint>
#include <vector>

#include "mfx/mfx_api.h"
#include "mfx/mfx_session.h"
#include "mfx/mfx_surfaces.h"
#include "mfx/mfx_task_pool.h"

// What the module asks of the pipeline.
struct MfxEncodeSettings {
  mfxU16 targetUsage = 0;   // 1 best quality .. 7 best speed
  mfxU32 codecId = 0;       // MFX_CODEC_AVC
  mfxU32 sourceFourCC = 0;  // NV12, YV12, YUY2 or RGB4
  mfxU16 picStruct = 0;     // MFX_PICSTRUCT_PROGRESSIVE
  mfxU16 sourceWidth = 0;
  mfxU16 sourceHeight = 0;
  int frameDuration = 0;  // 100 ns units
  int bitrateKbps = 0;
  mfxU16 destWidth = 0;
  mfxU16 destHeight = 0;
  mfxU16 codecProfile = 0;  // 0: the SDK chooses
  mfxU16 gopPicSize = 0;
  mfxU16 gopRefDist = 0;
  mfxU16 maxDecFrameBuffering = 0;  // non-zero: low-latency coding
  mfxU16 refPicMarkRep = 0;
  void* callbackUser = nullptr;
};

class CEncodingPipeline {
 public:
  explicit CEncodingPipeline(const mfx::Api& api);
  ~CEncodingPipeline();
  CEncodingPipeline(const CEncodingPipeline&) = delete;
  CEncodingPipeline& operator=(const CEncodingPipeline&) = delete;

  // Opens the session and its components. MFX_ERR_NONE or the failure.
  mfxStatus Init(const MfxEncodeSettings& settings,
                 IMfxEncoderCallback* callback);
  // Encodes one picture (lines stride pixels apart). Bitstreams of earlier
  // pictures may be delivered during the call. MFX_ERR_NONE when the
  // encoder took the picture; a pending key frame then went with it and is
  // cleared, else it stays pending.
  mfxStatus EncodeFrame(const unsigned char* frame, int stride);
  // Encodes what the pre-processor and the encoder still hold and delivers
  // every bitstream. Afterwards the encoder takes no more pictures.
  mfxStatus Flush();
  // The next picture the encoder takes is an IDR picture.
  void ForceKeyFrame() { keyFramePending_ = true; }
  bool KeyFramePending() const { return keyFramePending_; }
  // SPS then PPS, each after its start code, as the SDK gave them; the
  // length, 0 before Init.
  int GetSPSPPS(const unsigned char** out);
  // Closes components and session; bitstreams still in flight are dropped.
  void Close();

 private:
  void FillEncoderParams(const MfxEncodeSettings& s);
  void FillVppParams(const MfxEncodeSettings& s);
  mfxStatus ResetComponents();
  mfxStatus AllocateSurfaces();
  mfxStatus ReadParameterSets();
  // A surface of the pool the SDK does not hold. When none is free, the
  // oldest task is waited for (the SDK lets go of a surface when its task
  // is done), then the SDK is given a short while.
  mfxStatus TakeFreeSurface(mfx::SurfacePool* pool, mfxFrameSurface1** surface);
  // Runs the pre-processor, retrying while the device is busy.
  mfxStatus RunVpp(mfxFrameSurface1* in, mfxFrameSurface1* out,
                   mfxSyncPoint* sync);
  // One encode call for the task, retried while the device is busy and
  // after the bitstream grew. MFX_ERR_NONE when the task is in flight or the
  // encoder took the surface without output yet, MFX_ERR_MORE_DATA when it
  // had nothing to give (a drain is over), else the failure.
  mfxStatus EncodeSurface(mfx::EncodeTask* task, mfxFrameSurface1* surface,
                          mfxEncodeCtrl* ctrl);
  // Makes the task's bitstream as large as the encoder now asks for, and at
  // least twice its size.
  bool GrowTaskBitstream(mfx::EncodeTask* task);
  mfxStatus FlushPreprocessor();

  mfx::Session session_;
  bool encoderOpen_ = false;
  bool vppOpen_ = false;
  bool needVpp_ = false;
  bool lowLatency_ = false;
  bool drained_ = false;
  mfxU16 asyncDepth_ = 4;
  int frameDuration_ = 0;
  int64_t pictureCount_ = 0;  // stamps each picture with its 90 kHz time

  mfxVideoParam encParams_{};
  mfxVideoParam vppParams_{};
  mfxExtCodingOption codingOption_{};
  mfxExtVPPDoNotUse doNotUse_{};
  std::vector<mfxU32> doNotUseList_;
  std::vector<mfxExtBuffer*> encExt_;
  std::vector<mfxExtBuffer*> vppExt_;

  mfx::SurfacePool encSurfaces_;
  mfx::SurfacePool vppSurfaces_;
  mfx::TaskPool tasks_;
  IMfxEncoderCallback* callback_ = nullptr;
  void* callbackUser_ = nullptr;

  mfxEncodeCtrl keyFrameCtrl_{};
  bool keyFramePending_ = false;

  mfxU8 sps_[128] = {};
  mfxU8 pps_[128] = {};
  mfxU16 spsBytes_ = 0;
  mfxU16 ppsBytes_ = 0;
  unsigned char spsPps_[256] = {};
  int spsPpsBytes_ = 0;
};

#endif  // KESTRIUM_ENCODER_MFX_MFX_PIPELINE_H_
