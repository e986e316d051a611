/*
 * Wraps one CEncodingPipeline behind 1/0 results. Init builds a fresh pipeline on the current SDK
 * table and drops it again if it fails to open. Every other call returns 0 while no pipeline
 * exists.
 */
#include "mfx/mfx_encoder.h"

#include <new>

CMfxEncoder::~CMfxEncoder() { Close(); }

int CMfxEncoder::Init(const MfxEncodeSettings& settings,
                      IMfxEncoderCallback* callback) {
  // Closing first means a repeated Init never leaves an earlier pipeline or its session open.
  Close();
  pipeline_.reset(new (std::nothrow) CEncodingPipeline(mfx::CurrentApi()));
  if (!pipeline_) return 0;
  if (pipeline_->Init(settings, callback) != MFX_ERR_NONE) {
    Close();
    return 0;
  }
  return 1;
}

void CMfxEncoder::Close() {
  if (pipeline_) pipeline_->Close();
  pipeline_.reset();
}

int CMfxEncoder::ForceKeyFrame() {
  if (!pipeline_) return 0;
  pipeline_->ForceKeyFrame();
  return 1;
}

int CMfxEncoder::EncodeFrame(const unsigned char* frame, int stride) {
  return pipeline_ && pipeline_->EncodeFrame(frame, stride) == MFX_ERR_NONE ? 1
                                                                            : 0;
}

int CMfxEncoder::Flush() {
  return pipeline_ && pipeline_->Flush() == MFX_ERR_NONE ? 1 : 0;
}

int CMfxEncoder::GetSPSPPS(const unsigned char** out) {
  return pipeline_ ? pipeline_->GetSPSPPS(out) : 0;
}
