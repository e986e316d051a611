// One NVENC encoder: its CUDA context, its session, and a pool of buffers
// whose bitstreams are taken out oldest first when the pool is full, so the
// unit of a picture comes out pool-size puts later.
#ifndef KESTRIUM_ENCODER_NVENC_NVENC_H_
#define KESTRIUM_ENCODER_NVENC_NVENC_H_

#include <deque>
#include <memory>
#include <vector>

#include "nvenc/cuda_wrapper.h"
#include "nvenc/nv_hw_encoder.h"

class CNVENC {
 public:
  CNVENC() = default;
  ~CNVENC() { Close(); }
  CNVENC(const CNVENC&) = delete;
  CNVENC& operator=(const CNVENC&) = delete;

  // Context, session, encoder and a pool of numB + 4 buffers. 1 or 0.
  int Init(const NvEncodeConfig& config, INVENCCallback* callback);
  // Encodes one NV12 picture of the configured size whose lines are pitch
  // bytes apart; when every buffer is in use, the oldest unit is taken out
  // (and delivered) first. 1 when the encoder took the picture.
  int EncodeFrame(const unsigned char* nv12, int pitch);
  // The next picture the encoder takes is an IDR picture.
  void ForceKeyFrame() { forceIdr_ = true; }
  // SPS and PPS with their start codes; 0 when they cannot be had.
  int GetSPSPPS(std::vector<unsigned char>* out);
  // Ends the input and takes out every unit still in the pool, oldest
  // first. Afterwards the encoder takes no more pictures. 1 or 0.
  int Flush();
  // Frees the pool, the session and the context; units still in the pool
  // are dropped.
  void Close();

  size_t BufferCount() const { return buffers_.size(); }

 private:
  // Takes the oldest pending unit out; the buffer is free afterwards even
  // when that failed (its unit is then lost).
  bool TakeOutOldest();

  CudaContext context_;
  std::unique_ptr<CNvHWEncoder> encoder_;
  std::vector<NvEncodeBuffer> buffers_;
  std::deque<size_t> pending_;  // buffers in the encoder, oldest first
  int width_ = 0;
  int height_ = 0;
  int numB_ = 0;
  bool initialized_ = false;
  bool drained_ = false;
  bool forceIdr_ = false;
};

#endif  // KESTRIUM_ENCODER_NVENC_NVENC_H_
