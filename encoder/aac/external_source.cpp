/*
 * Feeds PCM blocks of any size through a resampler and hands on frames of one fixed size. Init
 * sets the output side and allocates the frame buffer, SetInputFormat must follow to open the
 * converter, and each Push then writes one chunk at a time and drains every complete frame to
 * OnFrame and then the callback.
 */
#include "aac/external_source.h"

#include "port/log.h"

int CExternalSource::Init(int outRate, int outChannels, int frameSamples,
                          IExternalSourceCallback* callback) {
  if (outRate <= 0 || outChannels < 1 || outChannels > 2 || frameSamples <= 0)
    return 0;
  if (!frame_.Alloc(static_cast<size_t>(frameSamples) * outChannels)) return 0;
  outRate_ = outRate;
  outChannels_ = outChannels;
  frameSamples_ = frameSamples;
  callback_ = callback;
  return 1;
}

int CExternalSource::SetInputFormat(int inRate, int inChannels) {
  // Zero until Init succeeds, so the converter is never opened without an output format.
  if (!frameSamples_) return 0;
  inRate_ = inRate;
  inChannels_ = inChannels;
  resampler_.Close();
  // The input rate as the largest block matches the one-second chunks that Push writes.
  return resampler_.Init(inRate, inChannels, outRate_, outChannels_, inRate,
                         frameSamples_, 1);
}

void CExternalSource::Push(const short* pcm, int frames) {
  if (!inRate_ || frames <= 0) return;
  const unsigned char* src = reinterpret_cast<const unsigned char*>(pcm);
  while (frames > 0) {
    int chunk = frames < inRate_ ? frames : inRate_;
    if (!resampler_.Write(reinterpret_cast<const short*>(src), chunk)) {
      port::LogWarning("CExternalSource: %d input frames dropped\n", frames);
      return;
    }
    src += sizeof(short) * inChannels_ * chunk;
    frames -= chunk;
    // Draining after every chunk frees the ring before the next chunk is written into it.
    while (resampler_.Read(frame_.data(), frameSamples_)) {
      OnFrame(frame_.data(), frameSamples_);
      if (callback_) callback_->OnExtSoundStream(frame_.data(), frameSamples_);
    }
  }
}
