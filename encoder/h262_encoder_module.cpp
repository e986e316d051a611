/*
 * Encodes MPEG-2 video with libavcodec's mpeg2video encoder inside the H.264 module class it
 * derives from. Open maps the H.264 parameters onto a codec context (nearest MPEG-2 frame rate, a
 * 1.2x peak rate with a matching VBV buffer, GOP length, profile, macroblock decision) and
 * allocates one reusable I420 picture and one packet. EncodePicture copies each source picture
 * into that picture, sends it, and ReceivePackets hands every ready packet to Deliver. pending_
 * counts pictures sent minus packets received; Drain flushes at most once, and CloseEncoder frees
 * all three objects and resets the count.
 */
#include "h262_encoder_module.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "libav_log.h"
#include "port/log.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace {

// The frame rates an MPEG-2 sequence header can name.
constexpr AVRational kMpeg2Rates[] = {{24000, 1001}, {24, 1}, {25, 1},
                                      {30000, 1001}, {30, 1}, {50, 1},
                                      {60000, 1001}, {60, 1}};

// VBV buffer in bits: the Main-level buffer (112 x 16 kbit) for rates up to
// 15 Mbit/s, growing in proportion above.
int VbvBufferBits(int64_t maxRateBits) {
  // 112 x 16384 = 1,835,008 bits.
  const int64_t kMainLevelBits = 112 * 16384;
  const int64_t kMainLevelRate = 15000000;
  if (maxRateBits <= kMainLevelRate) return static_cast<int>(kMainLevelBits);
  // Computed in 64 bits before dividing: a 30,000,000 bit/s peak gives 1,835,008 x 2 = 3,670,016
  // bits.
  return static_cast<int>(kMainLevelBits * maxRateBits / kMainLevelRate);
}

}  // namespace

CH262EncoderModule::~CH262EncoderModule() { CloseEncoder(); }

int CH262EncoderModule::ProfileFor(int profileIdc) {
  // The H.264 table's "baseline" becomes "simple": 66 and every value other
  // than 77 and 100 give the simple profile.
  switch (ProfileIndex(profileIdc)) {
    case 2: return FF_PROFILE_MPEG2_MAIN;
    case 4: return FF_PROFILE_MPEG2_HIGH;
    default: return FF_PROFILE_MPEG2_SIMPLE;
  }
}

AVRational CH262EncoderModule::NearestFrameRate(int frameDuration) {
  // 10,000,000 / frameDuration is the wanted rate in frames per second: 333,667 gives about 29.97,
  // so 30000/1001 wins. A zero duration gives infinity, no distance beats HUGE_VAL, and the first
  // entry is returned.
  const double wanted = 10000000.0 / frameDuration;
  AVRational best = kMpeg2Rates[0];
  double bestDistance = HUGE_VAL;
  for (const AVRational& r : kMpeg2Rates) {
    const double distance = std::fabs(av_q2d(r) - wanted);
    // The strict comparison keeps the earlier table entry on a tie.
    if (distance < bestDistance) {
      best = r;
      bestDistance = distance;
    }
  }
  return best;
}

int CH262EncoderModule::Open(const H264EncoderParams* p) {
  libav_log::Route();
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
  if (!codec) {
    port::LogError("mpeg2video encoder missing\n");
    return 0;
  }
  context_ = avcodec_alloc_context3(codec);
  picture_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  // CloseEncoder frees whichever of the three allocations succeeded; the libav free functions
  // accept the remaining null pointers.
  if (!context_ || !picture_ || !packet_) {
    CloseEncoder();
    return 0;
  }
  AVCodecContext* c = context_;
  c->width = p->width;
  c->height = p->height;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  // The stream names the nearest rate MPEG-2 knows; the module's own times
  // still count pictures of frameDuration each.
  c->framerate = NearestFrameRate(p->frameDuration);
  // With the time base one frame long, a pts that grows by one per picture advances one frame
  // each.
  c->time_base = av_inv_q(c->framerate);
  c->bit_rate = static_cast<int64_t>(p->bitrate) * 1000;
  // bitrate is in kbit/s, and the division runs before the x1000: 5000 gives a 6,000,000 bit/s
  // peak, while 3 truncates to a 3,000 bit/s peak.
  c->rc_max_rate = static_cast<int64_t>(p->bitrate) * 12 / 10 * 1000;
  c->rc_buffer_size = VbvBufferBits(c->rc_max_rate);
  c->gop_size = p->keyFrameInterval > 0 ? p->keyFrameInterval : 1;
  c->max_b_frames = 0;
  c->flags |= AV_CODEC_FLAG_LOW_DELAY;
  c->thread_count = 1;  // frame threads would hold pictures back
  c->profile = ProfileFor(p->profileIdc);
  // The speed preset picks the macroblock decision: rate-distortion for
  // "medium", bit count for "faster", the plain one for the fast presets.
  switch (PresetIndex(p->speed)) {
    case 5: c->mb_decision = FF_MB_DECISION_RD; break;
    case 3: c->mb_decision = FF_MB_DECISION_BITS; break;
    default: c->mb_decision = FF_MB_DECISION_SIMPLE; break;
  }
  if (avcodec_open2(c, codec, nullptr) < 0) {
    port::LogError("mpeg2video open fail !!!\n");
    CloseEncoder();
    return 0;
  }
  picture_->format = AV_PIX_FMT_YUV420P;
  picture_->width = p->width;
  picture_->height = p->height;
  // The picture buffer is allocated once here and reused for every picture.
  if (av_frame_get_buffer(picture_, 0) < 0) {
    CloseEncoder();
    return 0;
  }
  return 1;
}

void CH262EncoderModule::CloseEncoder() {
  // The log is flushed only when something was open, so a second close after a failed Open does
  // not flush again.
  const bool wasOpen = context_ != nullptr;
  avcodec_free_context(&context_);
  av_frame_free(&picture_);
  av_packet_free(&packet_);
  pending_ = 0;
  if (wasOpen) libav_log::Flush();
}

int CH262EncoderModule::GetOutputParams(int*, int*, int*, unsigned char*, int*,
                                        unsigned char*, int*) {
  return 0;
}

int CH262EncoderModule::EncodePicture(const unsigned char* frame, int stride) {
  x264_image_t src;
  if (!SourcePlanes(frame, stride, &src)) return 0;
  // The encoder may still hold a reference to the last picture.
  if (av_frame_make_writable(picture_) < 0) return 0;
  const int w = width_;
  const int h = height_;
  for (int y = 0; y < h; ++y) {
    std::memcpy(
        picture_->data[0] + static_cast<size_t>(y) * picture_->linesize[0],
        src.plane[0] + static_cast<size_t>(y) * src.i_stride[0], w);
  }
  // Chroma is copied at half the width and height with integer division, so an odd last row or
  // column has no chroma row or byte of its own.
  for (int y = 0; y < h / 2; ++y) {
    uint8_t* u =
        picture_->data[1] + static_cast<size_t>(y) * picture_->linesize[1];
    uint8_t* v =
        picture_->data[2] + static_cast<size_t>(y) * picture_->linesize[2];
    // NV12 carries U and V interleaved in plane 1, U at even bytes; other layouts give U and V as
    // separate planes 1 and 2.
    if (src.i_csp == X264_CSP_NV12) {
      const uint8_t* uv =
          src.plane[1] + static_cast<size_t>(y) * src.i_stride[1];
      for (int x = 0; x < w / 2; ++x) {
        u[x] = uv[2 * x];
        v[x] = uv[2 * x + 1];
      }
    } else {
      std::memcpy(u, src.plane[1] + static_cast<size_t>(y) * src.i_stride[1],
                  w / 2);
      std::memcpy(v, src.plane[2] + static_cast<size_t>(y) * src.i_stride[2],
                  w / 2);
    }
  }
  picture_->pts = pictureCount_++;
  picture_->pict_type =
      forceKeyFrame_.exchange(false) ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  if (avcodec_send_frame(context_, picture_) < 0) {
    port::LogError("mpeg2video encode error !!!!\n");
    return 0;
  }
  ++pending_;
  return ReceivePackets();
}

int CH262EncoderModule::ReceivePackets() {
  for (;;) {
    const int r = avcodec_receive_packet(context_, packet_);
    // EAGAIN means the encoder wants more input and EOF follows a completed flush; both count as
    // success.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 1;
    if (r < 0) {
      port::LogError("mpeg2video encode error !!!!\n");
      return 0;
    }
    --pending_;
    try {
      Deliver(packet_->data, static_cast<size_t>(packet_->size),
              (packet_->flags & AV_PKT_FLAG_KEY) != 0, To90kHz(packet_->pts),
              To90kHz(packet_->dts));
    } catch (...) {
      // The packet is released before rethrowing so that packet_ is empty for the next receive.
      av_packet_unref(packet_);
      throw;
    }
    av_packet_unref(packet_);
  }
}

int CH262EncoderModule::Drain() {
  // The flush is sent only once, only on an open encoder, and only while pictures remain
  // unreturned.
  if (!context_ || pending_ <= 0 || drained_) return 1;
  drained_ = true;
  if (avcodec_send_frame(context_, nullptr) < 0) return 0;
  return ReceivePackets();
}
