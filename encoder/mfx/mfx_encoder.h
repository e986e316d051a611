// Owner of one Intel encoding pipeline, with the results the module works
// with (1/0).
#ifndef KESTRIUM_ENCODER_MFX_MFX_ENCODER_H_
#define KESTRIUM_ENCODER_MFX_MFX_ENCODER_H_

#include <memory>

#include "mfx/mfx_pipeline.h"

class CMfxEncoder {
 public:
  CMfxEncoder() = default;
  virtual ~CMfxEncoder();
  CMfxEncoder(const CMfxEncoder&) = delete;
  CMfxEncoder& operator=(const CMfxEncoder&) = delete;

  // A new pipeline on the current SDK table, in place of any earlier one.
  // 1 when it opened, else 0 (and no pipeline).
  int Init(const MfxEncodeSettings& settings, IMfxEncoderCallback* callback);
  void Close();
  // 1 with a pipeline, else 0.
  int ForceKeyFrame();
  // 1 when the encoder took the picture.
  int EncodeFrame(const unsigned char* frame, int stride);
  // 1 when every bitstream came out.
  int Flush();
  // SPS then PPS with their start codes; the length, 0 without a pipeline.
  int GetSPSPPS(const unsigned char** out);

 private:
  std::unique_ptr<CEncodingPipeline> pipeline_;
};

#endif  // KESTRIUM_ENCODER_MFX_MFX_ENCODER_H_
