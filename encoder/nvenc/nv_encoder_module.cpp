#include "nvenc/nv_encoder_module.h"

#include <cstring>

#include "port/log.h"

namespace {

// Largest picture side taken (NVENC's H.264 limit).
constexpr int kMaxSide = 4096;
constexpr int kMaxRefDist = 5;        // at most 4 B-frames
constexpr int kQp = 28;               // for a bit rate of 0
constexpr int kSequenceBytes = 1024;  // the caller's SPS and PPS buffers

bool UsableSide(int side) {
  return side > 0 && side <= kMaxSide && (side & 1) == 0;
}

int RoundUp4(int n) { return (n + 3) & ~3; }

}  // namespace

const char CNvEncoderModule::kOutputException[] = "NVENC output exception";

CNvEncoderModule::~CNvEncoderModule() {
  port::MutexLock lock(lock_);
  ReleaseConverters();
}

bool CNvEncoderModule::MakeConfig(const H264EncoderParams& p,
                                  NvEncodeConfig* c) {
  // NV12 subsamples chroma: an odd side has no whole chroma sample.
  if (!UsableSide(p.width) || !UsableSide(p.height)) {
    port::LogError("nvenc: picture size %dx%d refused\n", p.width, p.height);
    return false;
  }
  if (p.frameDuration <= 0 || p.bitrate < 0) {
    port::LogWarning("nvenc: frame duration %d or bit rate %d not usable\n",
                     p.frameDuration, p.bitrate);
    return false;
  }
  *c = NvEncodeConfig{};
  c->width = p.width;
  c->height = p.height;
  c->frameDuration = p.frameDuration;
  c->bitrate = static_cast<uint32_t>(p.bitrate) * 1000u;
  c->rcMode = NV_ENC_PARAMS_RC_CBR;
  c->qp = kQp;
  c->preset = CNvHWEncoder::PresetForSpeed(p.speed);
  c->tuning = CNvHWEncoder::TuningFor(p.lowLatency);
  // No interval: one IDR picture at the start, then only forced ones.
  c->gopLength = p.keyFrameInterval > 0
                     ? static_cast<uint32_t>(p.keyFrameInterval)
                     : NVENC_INFINITE_GOPLENGTH;
  const int refDist = p.gopRefDist < 1             ? 1
                      : p.gopRefDist > kMaxRefDist ? kMaxRefDist
                                                   : p.gopRefDist;
  c->numB = refDist - 1;
  return true;
}

bool CNvEncoderModule::SelectInputFormat(int colorFormat) {
  int via = 0;  // the code converter 1 writes; 0 for none
  switch (colorFormat) {
    case kColorRGB24:
      mode_ = 2, bytesPerPixel_ = 3, convertFlags_ = CONVERT_SRC_BOTTOM_UP,
      via = kColorYUYV;
      break;
    case kColorRGB32:
      mode_ = 2, bytesPerPixel_ = 4, convertFlags_ = CONVERT_SRC_BOTTOM_UP,
      via = kColorYUYV;
      break;
    case kColorI420:
      mode_ = 2, bytesPerPixel_ = 1, convertFlags_ = 0, via = kColorYUYV;
      break;
    case kColorYUYV:
    case kColorUYVY:
      mode_ = 1, bytesPerPixel_ = 2, convertFlags_ = 0, via = kColorNV12;
      break;
    case kColorNV12:
      mode_ = 0, bytesPerPixel_ = 1, convertFlags_ = 0;
      return true;
    default:
      port::LogWarning("nvenc: colour format %d not supported\n", colorFormat);
      return false;
  }
  converter1_ = CreateColorSpaceConverter(static_cast<uint32_t>(colorFormat),
                                          static_cast<uint32_t>(via));
  if (mode_ == 2) {
    converter2_ = CreateColorSpaceConverter(kColorYUYV, kColorNV12);
    yuyvPitch_ = RoundUp4(width_ * 2);
    yuyv_.assign(static_cast<size_t>(yuyvPitch_) * static_cast<size_t>(height_),
                 0);
  }
  // One pitch for the converter's output and the encoder's input.
  nv12Pitch_ = RoundUp4(width_);
  nv12_.assign(
      static_cast<size_t>(nv12Pitch_) * static_cast<size_t>(height_) * 3 / 2,
      0);
  if (!converter1_ || (mode_ == 2 && !converter2_)) {
    port::LogWarning("nvenc: no converter from colour format %d\n",
                     colorFormat);
    return false;
  }
  return true;
}

void CNvEncoderModule::ReleaseConverters() {
  DestroyColorSpaceConverter(converter2_);
  DestroyColorSpaceConverter(converter1_);
  converter1_ = nullptr;
  converter2_ = nullptr;
}

int CNvEncoderModule::Init(int colorFormat, const H264EncoderParams* p) {
  port::MutexLock lock(lock_);
  callback_ = nullptr;
  user_ = nullptr;
  sink_ = nullptr;
  if (!p) return 0;
  NvEncodeConfig config;
  if (!MakeConfig(*p, &config)) return 0;
  frameDuration_ = p->frameDuration;
  width_ = p->width;
  height_ = p->height;
  colorFormat_ = colorFormat;
  if (!SelectInputFormat(colorFormat)) return 0;
  return nvenc_.Init(config, this);
}

const unsigned char* CNvEncoderModule::ToNv12(const unsigned char* frame,
                                              int stride, int* pitch) {
  if (mode_ == 0) {
    *pitch = stride;
    return frame;
  }
  // The source pitch comes from the caller's stride, never from the width.
  const int sourcePitch = stride * bytesPerPixel_;
  bool ok;
  if (mode_ == 1) {
    ok = ConvertColorSpace(converter1_, frame, sourcePitch, width_, height_, 0,
                           0, nv12_.data(), nv12Pitch_, width_, height_, 0, 0,
                           width_, height_, convertFlags_) != 0;
  } else {
    ok = ConvertColorSpace(converter1_, frame, sourcePitch, width_, height_, 0,
                           0, yuyv_.data(), yuyvPitch_, width_, height_, 0, 0,
                           width_, height_, convertFlags_) != 0 &&
         ConvertColorSpace(converter2_, yuyv_.data(), yuyvPitch_, width_,
                           height_, 0, 0, nv12_.data(), nv12Pitch_, width_,
                           height_, 0, 0, width_, height_, 0) != 0;
  }
  *pitch = nv12Pitch_;
  return ok ? nv12_.data() : nullptr;
}

void CNvEncoderModule::OnEncodedFrame(const unsigned char* data, int bytes,
                                      const EncodedFrameInfo* info,
                                      int infoBytes) {
  lock_.AssertHeld();  // units are taken out only inside put, flush and destroy
  // An empty unit would become an empty sample and shift the track.
  if (bytes <= 0) return;
  // CNVENC is in the middle of a put: the text is thrown once the put has
  // finished, so the picture is still encoded.
  if (!DeliverUnit(DeliveryOrder::kSinkFirst, data, bytes, info, infoBytes))
    outputThrew_ = true;
}

int CNvEncoderModule::PutFrame(const unsigned char* frame, int stride) {
  port::MutexLock lock(lock_);
  if (!frame || drained_ || stride < width_) return 0;
  int pitch = 0;
  const unsigned char* nv12 = ToNv12(frame, stride, &pitch);
  int ok = 0;
  if (nv12) {
    if (forceKeyFrame_.exchange(false)) nvenc_.ForceKeyFrame();
    ok = nvenc_.EncodeFrame(nv12, pitch);
  }
  if (!ok) port::LogError("nvenc: Encode frame fail!\n");
  if (outputThrew_) {
    outputThrew_ = false;
    throw static_cast<const char*>(kOutputException);
  }
  return ok;
}

int CNvEncoderModule::Flush() {
  port::MutexLock lock(lock_);
  if (drained_) return 1;
  drained_ = true;
  const int ok = nvenc_.Flush();
  outputThrew_ = false;
  return ok;
}

void CNvEncoderModule::ForceKeyFrame() { forceKeyFrame_ = true; }

void CNvEncoderModule::SetSink(IVoIPSink* sink) {
  port::MutexLock lock(lock_);
  sink_ = sink;
}

size_t CNvEncoderModule::BufferCount() {
  port::MutexLock lock(lock_);
  return nvenc_.BufferCount();
}

int CNvEncoderModule::GetOutputParams(int* frameDuration, int* width,
                                      int* height, unsigned char* sps,
                                      int* spsBytes, unsigned char* pps,
                                      int* ppsBytes) {
  port::MutexLock lock(lock_);
  std::vector<unsigned char> sets;
  if (nvenc_.GetSPSPPS(&sets) <= 0) return 0;
  const unsigned char* end = sets.data() + sets.size();
  // The SPS is the first NAL unit of type 7, the PPS the one after it.
  int len = 0;
  const unsigned char* at = FindStartCode(sets.data(), end, &len);
  while (at != end && (at + len == end || (at[len] & 0x1f) != 7)) {
    at = FindStartCode(at + len, end, &len);
  }
  if (at == end) return 0;
  const unsigned char* spsBegin = at + len;
  int ppsLen = 0;
  const unsigned char* ppsAt = FindStartCode(spsBegin, end, &ppsLen);
  if (ppsAt == end) return 0;
  const unsigned char* ppsBegin = ppsAt + ppsLen;
  int nextLen = 0;
  const unsigned char* ppsEnd = FindStartCode(ppsBegin, end, &nextLen);
  const long spsSize = ppsAt - spsBegin;
  const long ppsSize = ppsEnd - ppsBegin;
  if (spsSize <= 0 || ppsSize <= 0 || spsSize > kSequenceBytes ||
      ppsSize > kSequenceBytes) {
    return 0;
  }
  std::memcpy(sps, spsBegin, static_cast<size_t>(spsSize));
  *spsBytes = static_cast<int>(spsSize);
  std::memcpy(pps, ppsBegin, static_cast<size_t>(ppsSize));
  *ppsBytes = static_cast<int>(ppsSize);
  *frameDuration = frameDuration_;
  *width = width_;
  *height = height_;
  return 1;
}

void CNvEncoderModule::Destroy() {
  {
    port::MutexLock lock(lock_);
    // A bound muxer drains through Flush and unbinds itself before it goes;
    // a sink still set here may belong to a muxer already torn down, so the
    // units left are drained to the callback only.
    sink_ = nullptr;
    if (!drained_) {
      drained_ = true;
      nvenc_.Flush();
    }
    outputThrew_ = false;
    callback_ = nullptr;
    user_ = nullptr;
    nvenc_.Close();
    ReleaseConverters();
  }
  delete this;
}

int IsNvEncoderAvailable() {
  CudaContext context;
  if (!context.Create()) return 0;
  CNvHWEncoder encoder(nullptr);
  return encoder.Initialize(context.get()) == NV_ENC_SUCCESS ? 1 : 0;
}
