#include "audio_capture.h"

#include <cmath>

#include "tone_generator.h"

namespace vqs {

AudioCapture::AudioCapture(int inputIndex, AudioInputConfig config)
    : inputIndex_(inputIndex), config_(std::move(config)) {}

AudioCapture::~AudioCapture() { worker_.Stop(); }

bool AudioCapture::SetFormat(int rate, int channels, int blockFrames, int bufferBlocks) {
  if (rate != kAudioRate || channels != kAudioChannels || blockFrames != kAudioBlockFrames ||
      bufferBlocks < 1 || bufferBlocks > 64)
    return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (worker_.Running()) return false;
  bufferBlocks_ = bufferBlocks;
  return true;
}

void AudioCapture::SetPcmCallback(AudioPcmCallback cb, void* user) { pcm_.Set(cb, user); }

void AudioCapture::SetLevelCallback(AudioLevelCallback cb, void* user) {
  level_.Set(cb, user);
}

void AudioCapture::SetMonitor(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  monitor_ = on;
}

bool AudioCapture::Start() {
  if (config_.failStart) return false;
  return worker_.Start([this]() -> std::function<void()> {
    std::lock_guard<std::mutex> lock(mutex_);
    const int blocks = bufferBlocks_;
    const uint64_t start = PacedWorker::NowNs();
    return [this, start, blocks] { Run(start, blocks); };
  });
}

bool AudioCapture::Stop() {
  const bool wasStarted = worker_.Running();
  worker_.Stop();
  return wasStarted;
}

bool AudioCapture::Shutdown() { return worker_.Stop(); }

void AudioCapture::Run(uint64_t startNs, int bufferBlocks) {
  const ToneGenerator tone(config_.toneHz);
  const double blockNs = kAudioBlockFrames * 1e9 / kAudioRate;
  int16_t pcm[kAudioBlockFrames * kAudioChannels];
  uint64_t block = 0;
  for (;;) {
    const int level = tone.Render(startNs, block * kAudioBlockFrames, pcm);
    // A block is delivered when its last sample has been "captured".
    const uint64_t due = startNs + static_cast<uint64_t>(std::llround((block + 1) * blockNs));
    if (!worker_.WaitUntil(due)) break;
    void* user;
    if (AudioPcmCallback cb = pcm_.Get(&user))
      cb(reinterpret_cast<const unsigned char*>(pcm), kAudioBlockBytes, user);
    if (AudioLevelCallback cb = level_.Get(&user)) cb(level, user);
    ++block;
    // A consumer more than bufferBlocks behind loses the oldest blocks, as
    // a full capture queue would; the timeline keeps its place.
    const uint64_t now = PacedWorker::NowNs();
    const double behind = (static_cast<double>(now - startNs)) / blockNs - (block + 1);
    if (behind > bufferBlocks) block = static_cast<uint64_t>((now - startNs) / blockNs);
  }
}

}  // namespace vqs
