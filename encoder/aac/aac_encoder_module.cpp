/*
 * Drives one stereo AAC encoder. Open opens and configures the codec handle and allocates the
 * output buffer and the input stage. PutFrame pushes PCM into that stage, which calls
 * OnExtSoundStream back for each whole frame. Each encoded frame goes to the callback and then to
 * the sink. Flush and Destroy drain what the codec still holds. Open, the setters, GetAudioParams,
 * PutFrame, Flush and Destroy take lock_, and OnExtSoundStream runs under the lock PutFrame holds.
 */
#include "aac/aac_encoder_module.h"

#include <cstdlib>

#include "port/log.h"

using namespace aaccodec;

namespace {
// Drain calls per flush: the encoder holds back one frame; this only
// bounds the loop should a codec misbehave.
constexpr int kMaxDrainFrames = 16;
}  // namespace

CAACEncoderModule::~CAACEncoderModule() { Close(); }

int CAACEncoderModule::Open(int outSampleRate, const AACEncoderParams* params) {
  CAutoLock lock(lock_);
  // Closing first releases whatever a previous Open left behind, so each Open starts clean.
  Close();
  if (!params || outSampleRate <= 0) return 0;
  unsigned long inputSamples = 0;
  unsigned long maxOutputBytes = 0;
  encoder_ = faacEncOpen(static_cast<unsigned long>(outSampleRate), 2,
                         static_cast<unsigned int>(params->outputFormat),
                         &inputSamples, &maxOutputBytes);
  if (!encoder_) {
    port::LogError("CAACEncoderModule: cannot open the encoder for %d Hz\n",
                   outSampleRate);
    return 0;
  }
  faacEncConfiguration* config = faacEncGetCurrentConfiguration(encoder_);
  config->mpegVersion = MPEG4;
  config->aacObjectType = static_cast<unsigned int>(params->objectType);
  config->allowMidside = 1;
  config->useLfe = 0;
  config->useTns = 1;
  // For example, bitrate 128 becomes 64000 per channel, which the codec multiplies back to 128000.
  // A value of 0 or below selects quality mode instead.
  config->bitRate = params->bitrate > 0
                        ? static_cast<unsigned long>(params->bitrate) * 1000 / 2
                        : 0;
  config->bandWidth = 0;
  config->quantqual =
      params->quality > 0 ? static_cast<unsigned long>(params->quality) : 0;
  config->outputFormat = static_cast<unsigned int>(params->outputFormat);
  config->inputFormat = FAAC_INPUT_16BIT;
  // config points into the handle, so the edits above take effect only when this call reopens the
  // codec. Any object type other than LOW is refused here.
  if (!faacEncSetConfiguration(encoder_, config)) {
    port::LogError(
        "CAACEncoderModule: configuration refused (object type %d)\n",
        params->objectType);
    Close();
    return 0;
  }
  unsigned char* asc = nullptr;
  unsigned long ascBytes = 0;
  // The AudioSpecificConfig is fetched only to check that the opened codec produced one, then
  // freed.
  if (faacEncGetDecoderSpecificInfo(encoder_, &asc, &ascBytes) < 0) {
    Close();
    return 0;
  }
  std::free(asc);
  sampleRate_ = outSampleRate;
  channels_ = 2;
  // 1024 samples per channel: the frame size the input stage must cut to.
  samplesPerFrame_ = static_cast<int>(inputSamples / 2);
  maxOutputBytes_ = maxOutputBytes;
  out_ = static_cast<unsigned char*>(std::malloc(maxOutputBytes));
  // The input stage takes 48 kHz stereo and calls this module back with frames of samplesPerFrame_
  // at outSampleRate.
  source_ = new CExternalSource;
  if (!out_ || !source_->Init(outSampleRate, 2, samplesPerFrame_, this) ||
      !source_->SetInputFormat(48000, 2)) {
    Close();
    return 0;
  }
  return 1;
}

// Leaves sampleRate_, channels_ and samplesPerFrame_ as they were; GetAudioParams still returns 0
// because encoder_ is null.
void CAACEncoderModule::Close() {
  if (encoder_) faacEncClose(encoder_);
  encoder_ = nullptr;
  delete source_;
  source_ = nullptr;
  std::free(out_);
  out_ = nullptr;
  maxOutputBytes_ = 0;
}

void CAACEncoderModule::SetCallback(EncodedDataCallback cb, void* user) {
  CAutoLock lock(lock_);
  callback_ = cb;
  user_ = user;
}

void CAACEncoderModule::SetSink(IVoIPSink* sink) {
  CAutoLock lock(lock_);
  sink_ = sink;
}

int CAACEncoderModule::GetAudioParams(int* sampleRate, int* channels,
                                      int* samplesPerFrame) {
  CAutoLock lock(lock_);
  if (!encoder_) return 0;
  if (sampleRate) *sampleRate = sampleRate_;
  if (channels) *channels = channels_;
  if (samplesPerFrame) *samplesPerFrame = samplesPerFrame_;
  return 1;
}

void CAACEncoderModule::PutFrame(const unsigned char* pcm, int bytes, int,
                                 int) {
  CAutoLock lock(lock_);
  try {
    // bytes / 4 counts stereo 16-bit frames; a trailing partial frame is dropped.
    if (source_ && pcm && bytes > 0)
      source_->Push(reinterpret_cast<const short*>(pcm), bytes / 4);
  } catch (...) {
    throw "AAC PutFrame exception";
  }
}

void CAACEncoderModule::Deliver(int bytes) {
  // The callback runs first; if it throws, the sink misses this frame.
  if (callback_) callback_(out_, bytes, &info_, sizeof info_, user_);
  if (sink_) sink_->OnData(out_, bytes, &info_, sizeof info_);
}

void CAACEncoderModule::OnExtSoundStream(const short* pcm,
                                         int samplesPerChannel) {
  if (!encoder_) return;
  uint64_t t = 0;
  // samplesPerChannel x 2 must equal the 2048 samples the codec requires; any other count fails
  // and is logged.
  int bytes = faacEncEncode(
      encoder_, pcm, static_cast<unsigned int>(samplesPerChannel * 2), out_,
      static_cast<unsigned int>(maxOutputBytes_), &t);
  if (bytes < 0) {
    port::LogError("CAACEncoderModule: encoding a frame failed\n");
    return;
  }
  // The encoder's look-ahead gives no bytes for its first frame. An empty
  // unit is never handed on: players report it as a decode error.
  if (bytes == 0) return;
  info_.isKeyFrame = 0;
  // pts is the codec's 90 kHz count; dts stays 0.
  info_.pts = static_cast<int64_t>(t);
  info_.dts = 0;
  try {
    Deliver(bytes);
  } catch (...) {
    throw "AAC OnExtSoundStream exception";
  }
}

void CAACEncoderModule::Flush() {
  CAutoLock lock(lock_);
  FlushLocked();
}

void CAACEncoderModule::FlushLocked() {
  if (!encoder_) return;
  // Each call yields at most one packet, and the loop ends at the first empty or failed drain.
  for (int i = 0; i < kMaxDrainFrames; ++i) {
    uint64_t t = 0;
    int bytes = faacEncEncode(encoder_, nullptr, 0, out_,
                              static_cast<unsigned int>(maxOutputBytes_), &t);
    if (bytes <= 0) {
      if (bytes < 0) port::LogError("CAACEncoderModule: draining failed\n");
      return;
    }
    info_.isKeyFrame = 0;
    info_.pts = static_cast<int64_t>(t);
    info_.dts = 0;
    // A throwing receiver must not cost the other one the stream's tail.
    try {
      if (callback_) callback_(out_, bytes, &info_, sizeof info_, user_);
    } catch (...) {
      port::LogWarning("CAACEncoderModule: callback threw while draining\n");
    }
    try {
      if (sink_) sink_->OnData(out_, bytes, &info_, sizeof info_);
    } catch (...) {
      port::LogWarning("CAACEncoderModule: sink threw while draining\n");
    }
  }
}

void CAACEncoderModule::Destroy() {
  {
    CAutoLock lock(lock_);
    // The sink is dropped before draining, so the stream's tail goes only to the callback.
    sink_ = nullptr;
    FlushLocked();
    callback_ = nullptr;
    user_ = nullptr;
    Close();
  }
  // Deleting only after the lock's scope ends keeps lock_ alive until it has been released.
  delete this;
}
