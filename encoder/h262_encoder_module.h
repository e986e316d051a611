// MPEG-2 video (H.262) behind the H.264 module's interface. Debian's x264
// has no MPEG-2 build, so the encoding itself is libavcodec's mpeg2video
// encoder; picture counting, key-frame forcing, times and delivery are the
// H.264 module's.
#ifndef KESTRIUM_ENCODER_H262_ENCODER_MODULE_H_
#define KESTRIUM_ENCODER_H262_ENCODER_MODULE_H_

#include "h264_encoder_module.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/rational.h>
}

class CH262EncoderModule : public CH264EncoderModule {
 public:
  CH262EncoderModule() = default;
  ~CH262EncoderModule() override;

  int Open(const H264EncoderParams* params) override REQUIRES(lock_);
  // MPEG-2 has no separate parameter sets: its sequence header and extension
  // travel in the stream before every I picture. Always 0, so that no muxer
  // writing AVC tracks takes an MPEG-2 stream.
  int GetOutputParams(int* frameDuration, int* width, int* height,
                      unsigned char* sps, int* spsBytes, unsigned char* pps,
                      int* ppsBytes) override;

  // libavcodec's profile code for a profile_idc: 77 main, 100 high, anything
  // else simple.
  static int ProfileFor(int profileIdc);
  // The MPEG-2 frame rate nearest to 10,000,000 / frameDuration.
  static AVRational NearestFrameRate(int frameDuration);

 protected:
  bool EncoderOpen() const override REQUIRES(lock_) {
    return context_ != nullptr;
  }
  int EncodePicture(const unsigned char* frame, int stride) override
      REQUIRES(lock_);
  int Drain() override REQUIRES(lock_);
  void CloseEncoder() override REQUIRES(lock_);

 private:
  // Delivers every packet the encoder has ready; 0 on an encoder error.
  int ReceivePackets() REQUIRES(lock_);

  // All under the module's lock_ (see CH264EncoderModule).
  AVCodecContext* context_ GUARDED_BY(lock_) = nullptr;
  AVFrame* picture_ GUARDED_BY(lock_) =
      nullptr;  // the I420 picture handed to the encoder
  AVPacket* packet_ GUARDED_BY(lock_) = nullptr;
  int64_t pending_ GUARDED_BY(lock_) =
      0;  // pictures sent and not yet given back
};

#endif  // KESTRIUM_ENCODER_H262_ENCODER_MODULE_H_
