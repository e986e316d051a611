#include "h264_encoder_module.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "port/log.h"

namespace {

// Largest picture side taken; UHD and DCI 4K fit with room to spare, and the
// byte counts of a frame stay far from overflowing.
constexpr int kMaxSide = 8192;
// What GetOutputParams may copy into each of the caller's buffers.
constexpr int kParamSetBufferBytes = 1024;

}  // namespace

const char* const CH264EncoderModule::kProfileNames[8] = {
    "simple", "baseline", "main",    "422",
    "high",   "high10",   "high422", "high444"};
const char* const CH264EncoderModule::kPresetNames[10] = {
    "ultrafast", "superfast", "veryfast", "faster",   "fast",
    "medium",    "slow",      "slower",   "veryslow", "placebo"};
const char CH264EncoderModule::kOutputException[] = "X264 output exception";

CH264EncoderModule::CH264EncoderModule() = default;

CH264EncoderModule::~CH264EncoderModule() {
  DestroyColorSpaceConverter(converter_);
  if (encoder_) x264_encoder_close(encoder_);
  x264Log_.Flush();
  if (inputAllocated_) x264_picture_clean(&input_);
}

int CH264EncoderModule::ProfileIndex(int profileIdc) {
  switch (profileIdc) {
    case 66: return 1;
    case 77: return 2;
    case 100: return 4;
    default: return 0;
  }
}

int CH264EncoderModule::PresetIndex(int speed) {
  switch (speed) {
    case 1: return 5;
    case 4: return 3;
    case 7: return 1;
    default: return 0;
  }
}

int CH264EncoderModule::SelectInputFormat(int colorFormat) {
  needsConversion_ = false;
  sourceBytesPerPixel_ = 0;
  switch (colorFormat) {
    case kColorRGB24:
      needsConversion_ = true;
      sourceBytesPerPixel_ = 3;
      return X264_CSP_I420;
    case kColorRGB32:
      needsConversion_ = true;
      sourceBytesPerPixel_ = 4;
      return X264_CSP_I420;
    case kColorYUYV:
    case kColorUYVY:
      needsConversion_ = true;
      sourceBytesPerPixel_ = 2;
      return X264_CSP_I420;
    case kColorI420: return X264_CSP_I420;
    case kColorNV12: return X264_CSP_NV12;
    default: return 0;
  }
}

// x264's own messages go where the library's do, not to stderr directly.
// With the encoder's repeat counter (Open sets it) a warning that comes for
// every frame, such as a VBV underflow at a low bit rate, is logged once
// and counted until the encoder closes.
static void X264Log(void* repeats, int level, const char* format,
                    va_list args) {
  char message[512];
  const int n = std::snprintf(message, sizeof message, "x264: ");
  std::vsnprintf(message + n, sizeof message - n, format, args);
  const port::LogLevel mapped =
      level <= X264_LOG_ERROR     ? port::LogLevel::kError
      : level == X264_LOG_WARNING ? port::LogLevel::kWarning
      : level == X264_LOG_INFO    ? port::LogLevel::kInfo
                                  : port::LogLevel::kDebug;
  if (repeats) {
    static_cast<port::RepeatedLog*>(repeats)->Log(mapped, format, message);
  } else {
    port::Log(mapped, "%s", message);
  }
}

int CH264EncoderModule::BuildX264Params(const H264EncoderParams& p, int csp,
                                        x264_param_t* x) {
  std::memset(x, 0, sizeof(*x));
  // The preset resets every field, and the profile can only restrict what
  // preset and fields chose: preset first, then the fields, profile last.
  const char* tune = p.lowLatency > 0 ? "zerolatency" : nullptr;
  if (x264_param_default_preset(x, kPresetNames[PresetIndex(p.speed)], tune) <
      0) {
    return 0;
  }
  x->i_log_level = port::LogWanted(port::LogLevel::kWarning) ? X264_LOG_WARNING
                   : port::LogWanted(port::LogLevel::kError) ? X264_LOG_ERROR
                                                             : X264_LOG_NONE;
  x->pf_log = X264Log;
  x->i_threads = X264_THREADS_AUTO;
  x->i_lookahead_threads = X264_THREADS_AUTO;
  x->b_sliced_threads = 0;
  x->i_width = p.width;
  x->i_height = p.height;
  x->i_csp = csp;
  x->i_fps_num = 10000000;
  x->i_fps_den = static_cast<uint32_t>(p.frameDuration);
  // Input times count pictures; without this x264 reads them in its default
  // 1/25 s time base and misjudges the bit rate at any other frame rate.
  x->b_vfr_input = 0;
  x->i_timebase_num = static_cast<uint32_t>(p.frameDuration);
  x->i_timebase_den = 10000000;
  x->i_keyint_max = p.keyFrameInterval;
  x->b_intra_refresh = 0;
  x->i_bframe = 0;
  x->i_bframe_pyramid = X264_B_PYRAMID_NONE;
  x->b_repeat_headers = 1;
  x->b_annexb = 1;
  x->rc.i_rc_method = X264_RC_ABR;
  x->rc.i_bitrate = p.bitrate;
  // The integer part of 1.2 x the bit rate; x264 ignores a maximum rate that
  // has no buffer, so the buffer holds one second at that rate.
  const int64_t maxRate = static_cast<int64_t>(p.bitrate) * 12 / 10;
  x->rc.i_vbv_max_bitrate = static_cast<int>(maxRate);
  x->rc.i_vbv_buffer_size = static_cast<int>(maxRate);
  // "simple" is no H.264 profile: x264 then keeps what the preset chose.
  const int profile = ProfileIndex(p.profileIdc);
  if (profile != 0 && x264_param_apply_profile(x, kProfileNames[profile]) < 0) {
    return 0;
  }
  return 1;
}

int CH264EncoderModule::Init(int colorFormat, const H264EncoderParams* p) {
  // Nothing else has the module yet; the lock is taken for the fields it
  // guards, and so that Open runs under it as every back-end step does.
  CAutoLock lock(lock_);
  callback_ = nullptr;
  user_ = nullptr;
  sink_ = nullptr;
  info_ = EncodedFrameInfo{};
  const int32_t marker = 2;
  std::memcpy(info_.reserved2, &marker, sizeof(marker));
  pictureCount_ = 0;
  if (!p) return 0;

  width_ = p->width;
  height_ = p->height;
  frameDuration_ = p->frameDuration;
  keyFrameInterval_ = p->keyFrameInterval;
  bitrate_ = p->bitrate;
  colorFormat_ = colorFormat;
  forceKeyFrame_ = false;

  csp_ = SelectInputFormat(colorFormat);
  if (csp_ == 0) {
    port::LogWarning("colour format %d not supported\n", colorFormat);
    return 0;
  }
  if (width_ <= 0 || height_ <= 0 || width_ > kMaxSide || height_ > kMaxSide) {
    port::LogWarning("picture size %dx%d not supported\n", width_, height_);
    return 0;
  }
  // Every code taken subsamples chroma (4:2:0 planes, or 4:2:2 packed
  // sources converted to 4:2:0): an odd side has no whole chroma sample.
  if ((width_ | height_) & 1) {
    port::LogError("odd picture size %dx%d refused\n", width_, height_);
    return 0;
  }
  if (frameDuration_ <= 0 || bitrate_ <= 0) {
    port::LogWarning("frame duration %d or bit rate %d not usable\n",
                     frameDuration_, bitrate_);
    return 0;
  }

  if (needsConversion_ && !OpenConverter(colorFormat)) return 0;
  return Open(p);
}

int CH264EncoderModule::OpenConverter(int colorFormat) {
  converter_ = CreateColorSpaceConverter(colorFormat, kColorI420);
  if (!converter_) {
    port::LogWarning("no converter from colour format %d\n", colorFormat);
    return 0;
  }
  if (x264_picture_alloc(&input_, X264_CSP_I420, width_, height_) < 0) {
    port::LogError("x264_picture_alloc fail !!!\n");
    return 0;
  }
  inputAllocated_ = true;
  // The converter writes one contiguous I420 block (Y, then U, then V at
  // half pitch): make sure x264 laid the planes out that way.
  const size_t luma = static_cast<size_t>(width_) * height_;
  const x264_image_t& img = input_.img;
  if (img.i_stride[0] != width_ || img.i_stride[1] != width_ / 2 ||
      img.i_stride[2] != width_ / 2 || img.plane[1] != img.plane[0] + luma ||
      img.plane[2] != img.plane[1] + luma / 4) {
    port::LogWarning("x264 picture planes are not contiguous\n");
    return 0;
  }
  return 1;
}

int CH264EncoderModule::Open(const H264EncoderParams* p) {
  x264_param_t x;
  if (!BuildX264Params(*p, csp_, &x)) {
    port::LogError("x264 parameters refused\n");
    return 0;
  }
  x.p_log_private = &x264Log_;
  encoder_ = x264_encoder_open(&x);
  if (!encoder_) {
    port::LogError("x264_encoder_open fail !!!\n");
    return 0;
  }
  std::memset(&output_, 0, sizeof(output_));
  // Read while no frame thread is at work: x264 writes the headers into the
  // same buffer its first frame thread encodes into.
  if (!ReadParameterSets()) {
    port::LogError("x264_encoder_headers fail !!!\n");
    return 0;
  }
  return 1;
}

void CH264EncoderModule::CloseEncoder() {
  if (encoder_) x264_encoder_close(encoder_);
  encoder_ = nullptr;
  x264Log_.Flush();
}

int64_t CH264EncoderModule::To90kHz(int64_t t) const {
  return t * 9 * frameDuration_ / 1000;
}

bool CH264EncoderModule::SourcePlanes(const unsigned char* frame, int stride,
                                      x264_image_t* img) const {
  std::memset(img, 0, sizeof(*img));
  if (!frame) {
    *img = input_.img;
    return inputAllocated_;
  }
  if (stride < width_) return false;
  // x264 copies the planes into its own frames during the encode call and
  // reads width pixels of each line: a pitch beyond the width is skipped,
  // and nothing of the caller's frame is ever written.
  auto* base = const_cast<unsigned char*>(frame);
  const size_t luma = static_cast<size_t>(stride) * height_;
  img->plane[0] = base;
  img->i_stride[0] = stride;
  if (colorFormat_ == kColorNV12) {
    img->i_csp = X264_CSP_NV12;
    img->i_plane = 2;
    img->plane[1] = base + luma;
    img->i_stride[1] = stride;
  } else {
    const int chromaPitch = stride / 2;
    img->i_csp = X264_CSP_I420;
    img->i_plane = 3;
    img->plane[1] = base + luma;
    img->i_stride[1] = chromaPitch;
    img->plane[2] =
        img->plane[1] + static_cast<size_t>(chromaPitch) * (height_ / 2);
    img->i_stride[2] = chromaPitch;
  }
  return true;
}

void CH264EncoderModule::Deliver(const unsigned char* data, size_t bytes,
                                 bool keyFrame, int64_t pts, int64_t dts) {
  // An empty unit would become an empty sample and shift the track.
  if (bytes == 0) return;
  info_.isKeyFrame = keyFrame ? 1 : 0;
  info_.pts = pts;
  info_.dts = dts;
  const int n = static_cast<int>(bytes);
  if (!DeliverUnit(DeliveryOrder::kCallbackFirst, data, n, &info_,
                   sizeof(info_)))
    throw static_cast<const char*>(kOutputException);
}

void CH264EncoderModule::DeliverNals(const x264_nal_t* nals, int bytes) {
  // x264 lays the payloads of one call out back to back, and the call's
  // result counts them all: the access unit goes out straight from x264's
  // buffer, whatever its size (the first one, with the version SEI and the
  // parameter sets, can be larger than the picture itself).
  Deliver(nals[0].p_payload, static_cast<size_t>(bytes),
          output_.b_keyframe != 0, To90kHz(output_.i_pts),
          To90kHz(output_.i_dts));
}

int CH264EncoderModule::EncodePicture(const unsigned char* frame, int stride) {
  x264_picture_t pic;
  x264_picture_init(&pic);
  if (!SourcePlanes(frame, stride, &pic.img)) return 0;
  pic.i_pts = pictureCount_++;
  pic.i_type = forceKeyFrame_.exchange(false) ? X264_TYPE_IDR : X264_TYPE_AUTO;
  x264_nal_t* nals = nullptr;
  int count = 0;
  const int r = x264_encoder_encode(encoder_, &nals, &count, &pic, &output_);
  if (r < 0) {
    port::LogError("x264 encode error !!!!\n");
    return 0;
  }
  if (r == 0) {
    // Held back (look-ahead, frame threads): it comes out with a later
    // picture or at the drain, with its own times.
    port::LogDebug("x264 encode no output !!!!\n");
    return 1;
  }
  DeliverNals(nals, r);
  return 1;
}

int CH264EncoderModule::Drain() {
  if (!encoder_) return 1;
  // x264 gives out one picture per call once the input has ended; the bound
  // only guards against a library that stops making progress.
  int bound = x264_encoder_delayed_frames(encoder_) * 2 + 64;
  while (x264_encoder_delayed_frames(encoder_) > 0 && bound-- > 0) {
    drained_ = true;
    x264_nal_t* nals = nullptr;
    int count = 0;
    const int r =
        x264_encoder_encode(encoder_, &nals, &count, nullptr, &output_);
    if (r < 0) {
      port::LogError("x264 encode error !!!!\n");
      return 0;
    }
    if (r > 0) DeliverNals(nals, r);
  }
  return 1;
}

int CH264EncoderModule::PutFrame(const unsigned char* frame, int stride) {
  CAutoLock lock(lock_);
  if (!EncoderOpen() || !frame) return 0;
  if (drained_) {
    port::LogError("encoder already drained: picture refused\n");
    return 0;
  }
  if (needsConversion_) {
    // The converter writes the whole picture into input_, which the encoder
    // then reads as a frame of its own. The source pitch is the caller's.
    if (stride < width_) return 0;
    const int flags =
        (colorFormat_ == kColorRGB24 || colorFormat_ == kColorRGB32)
            ? CONVERT_SRC_BOTTOM_UP
            : 0;
    if (!ConvertColorSpace(converter_, frame, stride * sourceBytesPerPixel_,
                           width_, height_, 0, 0, input_.img.plane[0], width_,
                           width_, height_, 0, 0, width_, height_, flags)) {
      return 0;
    }
    return EncodePicture(nullptr, 0);
  }
  return EncodePicture(frame, stride);
}

int CH264EncoderModule::Flush() {
  CAutoLock lock(lock_);
  try {
    return Drain();
  } catch (const char*) {
    // Deliver forgot the callback and sink that threw; finish the drain.
    return Drain();
  }
}

void CH264EncoderModule::ForceKeyFrame() { forceKeyFrame_ = true; }

void CH264EncoderModule::SetSink(IVoIPSink* sink) {
  CAutoLock lock(lock_);
  sink_ = sink;
}

int CH264EncoderModule::GetOutputParams(int* frameDuration, int* width,
                                        int* height, unsigned char* sps,
                                        int* spsBytes, unsigned char* pps,
                                        int* ppsBytes) {
  CAutoLock lock(lock_);
  if (!encoder_ || sps_.empty() || pps_.empty()) return 0;
  *frameDuration = frameDuration_;
  *width = encodedWidth_;
  *height = encodedHeight_;
  std::memcpy(sps, sps_.data(), sps_.size());
  *spsBytes = static_cast<int>(sps_.size());
  std::memcpy(pps, pps_.data(), pps_.size());
  *ppsBytes = static_cast<int>(pps_.size());
  return 1;
}

int CH264EncoderModule::ReadParameterSets() {
  x264_param_t x;
  x264_encoder_parameters(encoder_, &x);
  encodedWidth_ = x.i_width;
  encodedHeight_ = x.i_height;
  x264_nal_t* nals = nullptr;
  int count = 0;
  if (x264_encoder_headers(encoder_, &nals, &count) < 0 || count < 2) return 0;
  // Each payload without its start code.
  for (int i = 0; i < count; ++i) {
    std::vector<unsigned char>* set = nals[i].i_type == NAL_SPS   ? &sps_
                                      : nals[i].i_type == NAL_PPS ? &pps_
                                                                  : nullptr;
    if (!set || !set->empty()) continue;
    const unsigned char* begin = nals[i].p_payload;
    const unsigned char* end = begin + nals[i].i_payload;
    int codeLength = 0;
    if (FindStartCode(begin, end, &codeLength) != begin) return 0;
    set->assign(begin + codeLength, end);
  }
  return !sps_.empty() && !pps_.empty() &&
         sps_.size() <= size_t(kParamSetBufferBytes) &&
         pps_.size() <= size_t(kParamSetBufferBytes);
}

void CH264EncoderModule::Destroy() {
  {
    CAutoLock lock(lock_);
    // A bound muxer drains through Flush and unbinds itself before it goes;
    // a sink still set here may belong to a muxer already torn down, so the
    // pictures left are drained to the callback only.
    sink_ = nullptr;
    try {
      Drain();
    } catch (...) {
      // The callback threw and is forgotten; the rest goes to nobody.
      try {
        Drain();
      } catch (...) {
      }
    }
    callback_ = nullptr;
    user_ = nullptr;
    CloseEncoder();
    DestroyColorSpaceConverter(converter_);
    converter_ = nullptr;
  }
  delete this;
}
