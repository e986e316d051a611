#include "audio_capture.h"

#include "stream_clock.h"
#include "tone_generator.h"

namespace vqs {

AudioCapture::AudioCapture(int inputIndex, AudioInputConfig config,
                           std::shared_ptr<VirtualClock> line)
    : inputIndex_(inputIndex), config_(std::move(config)), line_(std::move(line)) {}

AudioCapture::~AudioCapture() { worker_.Stop(); }

bool AudioCapture::SetFormat(int rate, int channels, int blockFrames, int bufferBlocks) {
  if (rate != kAudioRate || channels != kAudioChannels || blockFrames != kAudioBlockFrames ||
      bufferBlocks < 1 || bufferBlocks > 64)
    return false;
  port::MutexLock lock(mutex_);
  if (worker_.Running()) return false;
  bufferBlocks_ = bufferBlocks;
  return true;
}

void AudioCapture::SetPcmCallback(AudioPcmCallback cb, void* user) { pcm_.Set(cb, user); }

void AudioCapture::SetLevelCallback(AudioLevelCallback cb, void* user) {
  level_.Set(cb, user);
}

void AudioCapture::SetMonitor(bool on) {
  port::MutexLock lock(mutex_);
  monitor_ = on;
}

bool AudioCapture::Start() {
  if (config_.failStart) return false;
  return worker_.Start([this]() -> std::function<void()> {
    port::MutexLock lock(mutex_);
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
  StreamClock clock(&worker_, line_);
  // Sample n of the stream lies at origin + SampleNs(first + n): from the
  // start on the real clock; on a virtual line on the line's own sample
  // grid, so the beep begins exactly on its whole seconds. A block is
  // delivered when its last sample has been "captured".
  uint64_t origin = startNs, first = 0;
  auto due = [&](uint64_t block) {
    return origin + SampleNs(first + (block + 1) * kAudioBlockFrames);
  };
  if (clock.IsVirtual()) {
    clock.Join([&](uint64_t now) {
      origin = 0;
      first = SamplesIn(now);
      if (SampleNs(first) < now) ++first;
      return due(0);
    });
  }
  int16_t pcm[kAudioBlockFrames * kAudioChannels];
  for (uint64_t block = 0;;) {
    const int level = tone.Render(origin, first + block * kAudioBlockFrames, pcm);
    if (!clock.Wait(due(block))) break;
    void* user;
    if (AudioPcmCallback cb = pcm_.Get(&user))
      cb(reinterpret_cast<const unsigned char*>(pcm), kAudioBlockBytes, user);
    if (AudioLevelCallback cb = level_.Get(&user)) cb(level, user);
    ++block;
    if (!clock.IsVirtual()) {
      // A consumer more than bufferBlocks behind loses the oldest blocks, as
      // a full capture queue would; the time line keeps its place.
      const uint64_t captured = SamplesIn(PacedWorker::NowNs() - origin) / kAudioBlockFrames;
      if (captured > block + 1 + static_cast<uint64_t>(bufferBlocks)) block = captured;
    }
    clock.Delivered(due(block));
  }
}

}  // namespace vqs
