#include "mfx/mfx_encoder_module.h"

#include <algorithm>
#include <cstring>

#include "mfx/mfx_session.h"
#include "port/log.h"

namespace {

// Largest picture side taken (the SDK's sizes are 16 bits wide).
constexpr int kMaxSide = 8192;
constexpr int kMaxGop = 0xFFFF;

// The surface FourCC of a colour code, 0 when the code has no loader: the
// SDK's RGB24 surfaces have none, and the pre-processor takes no YVYU,
// UYVY or VYUY.
mfxU32 SourceFourCC(int colorFormat) {
  switch (colorFormat) {
    case kColorRGB32: return MFX_FOURCC_RGB4;
    case kColorYUYV: return MFX_FOURCC_YUY2;
    case kColorI420: return MFX_FOURCC_YV12;
    case kColorNV12: return MFX_FOURCC_NV12;
    default: return 0;
  }
}

bool UsableSide(int side) {
  return side > 0 && side <= kMaxSide && (side & 1) == 0;
}

}  // namespace

const char CMfxEncoderModule::kOutputException[] = "MFX output exception";

bool CMfxEncoderModule::MakeSettings(int colorFormat,
                                     const H264EncoderParams& p,
                                     MfxEncodeSettings* s) {
  const mfxU32 fourcc = SourceFourCC(colorFormat);
  if (fourcc == 0) {
    port::LogWarning("mfx: colour format %d not supported\n", colorFormat);
    return false;
  }
  const int destWidth = p.outputWidth == 0 ? p.width : p.outputWidth;
  const int destHeight = p.outputHeight == 0 ? p.height : p.outputHeight;
  // Every surface subsamples chroma: an odd side has no whole chroma sample.
  if (!UsableSide(p.width) || !UsableSide(p.height) || !UsableSide(destWidth) ||
      !UsableSide(destHeight)) {
    port::LogError("mfx: picture size %dx%d to %dx%d refused\n", p.width,
                   p.height, destWidth, destHeight);
    return false;
  }
  if (p.frameDuration <= 0 || p.bitrate <= 0) {
    port::LogWarning("mfx: frame duration %d or bit rate %d not usable\n",
                     p.frameDuration, p.bitrate);
    return false;
  }
  const bool lowLatency = p.lowLatency > 0;
  *s = MfxEncodeSettings{};
  s->targetUsage = static_cast<mfxU16>(p.speed >= MFX_TARGETUSAGE_1 &&
                                               p.speed <= MFX_TARGETUSAGE_7
                                           ? p.speed
                                           : MFX_TARGETUSAGE_BALANCED);
  s->codecId = MFX_CODEC_AVC;
  s->sourceFourCC = fourcc;
  s->picStruct = MFX_PICSTRUCT_PROGRESSIVE;
  s->sourceWidth = static_cast<mfxU16>(p.width);
  s->sourceHeight = static_cast<mfxU16>(p.height);
  s->frameDuration = p.frameDuration;
  s->bitrateKbps = p.bitrate;
  s->destWidth = static_cast<mfxU16>(destWidth);
  s->destHeight = static_cast<mfxU16>(destHeight);
  // Baseline, main and high have the SDK's codes; anything else is left to
  // the SDK rather than handed over as an unknown profile.
  if (p.profileIdc == MFX_PROFILE_AVC_BASELINE ||
      p.profileIdc == MFX_PROFILE_AVC_MAIN ||
      p.profileIdc == MFX_PROFILE_AVC_HIGH) {
    s->codecProfile = static_cast<mfxU16>(p.profileIdc);
  }
  s->gopPicSize =
      static_cast<mfxU16>(std::clamp(p.keyFrameInterval, 0, kMaxGop));
  // The muxer writes no composition offsets, so B-frames would play out of
  // order: a distance of 0 (the SDK's own choice, which may bring B-frames)
  // means none, as does low latency. A larger distance is the caller's
  // explicit request.
  s->gopRefDist = static_cast<mfxU16>(
      lowLatency ? 1 : std::clamp(p.gopRefDist, 1, kMaxGop));
  s->maxDecFrameBuffering = lowLatency ? 1 : 0;
  s->refPicMarkRep = 0;
  s->callbackUser = nullptr;
  return true;
}

int CMfxEncoderModule::Init(int colorFormat, const H264EncoderParams* p) {
  port::MutexLock lock(lock_);
  callback_ = nullptr;
  user_ = nullptr;
  sink_ = nullptr;
  if (!p) return 0;
  MfxEncodeSettings settings;
  if (!MakeSettings(colorFormat, *p, &settings)) return 0;
  frameDuration_ = p->frameDuration;
  width_ = p->width;
  height_ = p->height;
  colorFormat_ = colorFormat;
  encodedWidth_ = settings.destWidth;
  encodedHeight_ = settings.destHeight;
  outputCount_ = 0;
  info_ = EncodedFrameInfo{};
  return encoder_.Init(settings, this);
}

void CMfxEncoderModule::OnEncodedFrame(const unsigned char* data, int bytes,
                                       const MfxOutputRecord* record, int,
                                       void*) {
  lock_.AssertHeld();  // every pipeline call runs under the module lock
  // An empty unit would become an empty sample and shift the track.
  if (bytes <= 0) return;
  info_.isKeyFrame = record->keyFrame ? 1 : 0;
  // One frame before zero for the first bitstream, so that decoding times
  // stay below the presentation times of reordered pictures.
  const int64_t index = static_cast<int64_t>(outputCount_) - 1;
  info_.dts = index * 9 * frameDuration_ / 1000;
  info_.pts = info_.dts + static_cast<int64_t>(record->timeStamp) -
              record->decodeTimeStamp;
  ++outputCount_;
  // The pipeline is in the middle of its work: the text is thrown once the
  // call that delivered has finished.
  if (!DeliverUnit(DeliveryOrder::kSinkFirst, data, bytes, &info_,
                   sizeof(info_)))
    outputThrew_ = true;
}

int CMfxEncoderModule::PutFrame(const unsigned char* frame, int stride) {
  port::MutexLock lock(lock_);
  if (!frame || drained_ || stride < width_) return 0;
  if (forceKeyFrame_.exchange(false)) encoder_.ForceKeyFrame();
  const int ok = encoder_.EncodeFrame(frame, stride);
  if (!ok) port::LogError("mfx: encode frame fail!\n");
  if (outputThrew_) {
    outputThrew_ = false;
    throw static_cast<const char*>(kOutputException);
  }
  return ok;
}

int CMfxEncoderModule::Flush() {
  port::MutexLock lock(lock_);
  if (drained_) return 1;
  drained_ = true;
  const int ok = encoder_.Flush();
  outputThrew_ = false;
  return ok;
}

void CMfxEncoderModule::ForceKeyFrame() { forceKeyFrame_ = true; }

void CMfxEncoderModule::SetSink(IVoIPSink* sink) {
  port::MutexLock lock(lock_);
  sink_ = sink;
}

int CMfxEncoderModule::GetOutputParams(int* frameDuration, int* width,
                                       int* height, unsigned char* sps,
                                       int* spsBytes, unsigned char* pps,
                                       int* ppsBytes) {
  port::MutexLock lock(lock_);
  const unsigned char* sets = nullptr;
  const int n = encoder_.GetSPSPPS(&sets);
  if (n <= 0) return 0;
  *frameDuration = frameDuration_;
  *width = encodedWidth_;
  *height = encodedHeight_;
  const unsigned char* end = sets + n;
  int first = 0, second = 0, third = 0;
  const unsigned char* a = FindStartCode(sets, end, &first);
  if (a == end) return 0;
  const unsigned char* b = FindStartCode(a + first, end, &second);
  if (b == end) return 0;
  const unsigned char* c = FindStartCode(b + second, end, &third);
  const unsigned char* spsBegin = a + first;
  const unsigned char* ppsBegin = b + second;
  if (b <= spsBegin || c <= ppsBegin) return 0;
  std::memcpy(sps, spsBegin, static_cast<size_t>(b - spsBegin));
  *spsBytes = static_cast<int>(b - spsBegin);
  std::memcpy(pps, ppsBegin, static_cast<size_t>(c - ppsBegin));
  *ppsBytes = static_cast<int>(c - ppsBegin);
  return 1;
}

void CMfxEncoderModule::Destroy() {
  {
    port::MutexLock lock(lock_);
    // A bound muxer drains through Flush and unbinds itself before it goes;
    // a sink still set here may belong to a muxer already torn down, so the
    // pictures left are drained to the callback only.
    sink_ = nullptr;
    if (!drained_) {
      drained_ = true;
      encoder_.Flush();
    }
    outputThrew_ = false;
    callback_ = nullptr;
    user_ = nullptr;
    encoder_.Close();
  }
  delete this;
}

int IsMfxEncoderAvailable() {
  mfx::Session session(mfx::CurrentApi());
  return session.Open() == MFX_ERR_NONE ? 1 : 0;
}
