#include "nvenc/nvenc.h"

#include <algorithm>
#include <new>

#include "port/log.h"

namespace {

// Buffers beyond the B-frames: the pictures in flight that keep the
// hardware busy while the CPU converts the next one.
constexpr int kExtraBuffers = 4;

}  // namespace

int CNVENC::Init(const NvEncodeConfig& config, INVENCCallback* callback) {
  Close();
  if (!context_.Create()) return 0;
  encoder_.reset(new (std::nothrow) CNvHWEncoder(callback));
  if (!encoder_ || encoder_->Initialize(context_.get()) != NV_ENC_SUCCESS ||
      encoder_->CreateEncoder(config) != NV_ENC_SUCCESS) {
    Close();
    return 0;
  }
  width_ = config.width;
  height_ = config.height;
  numB_ = config.numB;
  buffers_.resize(static_cast<size_t>(config.numB) + kExtraBuffers);
  for (NvEncodeBuffer& b : buffers_) {
    if (encoder_->CreateBuffer(width_, height_, &b) != NV_ENC_SUCCESS) {
      Close();
      return 0;
    }
  }
  initialized_ = true;
  drained_ = false;
  forceIdr_ = false;
  return 1;
}

bool CNVENC::TakeOutOldest() {
  const size_t index = pending_.front();
  pending_.pop_front();
  return encoder_->ProcessOutput(buffers_[index]) == NV_ENC_SUCCESS;
}

int CNVENC::EncodeFrame(const unsigned char* nv12, int pitch) {
  if (!initialized_ || drained_) return 0;
  if (pending_.size() == buffers_.size() && !TakeOutOldest()) return 0;
  // The first buffer the encoder does not hold.
  size_t index = 0;
  while (std::find(pending_.begin(), pending_.end(), index) != pending_.end())
    ++index;
  NvEncodeBuffer& buffer = buffers_[index];
  if (encoder_->LoadPicture(&buffer, nv12, pitch, width_, height_) !=
          NV_ENC_SUCCESS ||
      encoder_->EncodePicture(buffer, width_, height_, forceIdr_) !=
          NV_ENC_SUCCESS) {
    return 0;  // a key frame asked for stays asked for
  }
  forceIdr_ = false;
  pending_.push_back(index);
  return 1;
}

int CNVENC::GetSPSPPS(std::vector<unsigned char>* out) {
  if (!initialized_ || encoder_->GetSequenceParams(out) != NV_ENC_SUCCESS)
    return 0;
  return static_cast<int>(out->size());
}

int CNVENC::Flush() {
  if (!initialized_) return 0;
  if (drained_) return 1;
  drained_ = true;
  if (encoder_->FlushEncoder() != NV_ENC_SUCCESS && numB_ > 0) {
    // Pictures kept for B-frames were never encoded: locking their
    // bitstreams would wait for ever.
    pending_.clear();
    return 0;
  }
  bool ok = true;
  while (!pending_.empty()) ok = TakeOutOldest() && ok;
  return ok ? 1 : 0;
}

void CNVENC::Close() {
  initialized_ = false;
  pending_.clear();
  if (encoder_) {
    for (NvEncodeBuffer& b : buffers_) encoder_->DestroyBuffer(&b);
    encoder_->DestroyEncoder();
  }
  buffers_.clear();
  encoder_.reset();
  context_.Destroy();
}
