#include "synthetic/synthetic_audio.h"

#include "synthetic/stream_clock.h"
#include "synthetic/tone_generator.h"

namespace vqs {

SyntheticAudio::SyntheticAudio(AudioInputConfig config,
                               std::shared_ptr<VirtualClock> line)
    : config_(std::move(config)), line_(std::move(line)) {}

SyntheticAudio::~SyntheticAudio() { worker_.Stop(); }

bool SyntheticAudio::SetFormat(int rate, int channels, int blockFrames,
                               int bufferBlocks) {
  if (rate != kAudioRate || channels != kAudioChannels ||
      blockFrames != kAudioBlockFrames || bufferBlocks < 1 || bufferBlocks > 64)
    return false;
  port::MutexLock lock(mutex_);
  if (worker_.Running()) return false;
  bufferBlocks_ = bufferBlocks;
  return true;
}

void SyntheticAudio::SetPcmCallback(AudioPcmCallback cb, void* user) {
  delivery_.SetPcmCallback(cb, user);
}

void SyntheticAudio::SetLevelCallback(AudioLevelCallback cb, void* user) {
  delivery_.SetLevelCallback(cb, user);
}

bool SyntheticAudio::Start() {
  if (config_.failStart) return false;
  return worker_.Start([this]() -> std::function<void()> {
    int blocks;
    {
      port::MutexLock lock(mutex_);
      blocks = bufferBlocks_;
    }
    if (!delivery_.Start(blocks, line_ != nullptr)) return nullptr;
    const uint64_t start = PacedWorker::NowNs();
    return [this, start, blocks] { Run(start, blocks); };
  });
}

bool SyntheticAudio::Stop() {
  const bool wasStarted = worker_.Running();
  worker_.Stop();
  delivery_.Stop();
  return wasStarted;
}

bool SyntheticAudio::Shutdown() {
  const bool paced = worker_.Stop();
  return delivery_.Stop() && paced;
}

void SyntheticAudio::Run(uint64_t startNs, int bufferBlocks) {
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
  // How far behind this thread may fall before it drops: what the delivery
  // queue holds.
  const uint64_t reach = BlockDelivery::Depth(bufferBlocks);
  for (uint64_t block = 0;;) {
    const int level =
        tone.Render(origin, first + block * kAudioBlockFrames, pcm);
    if (!clock.Wait(due(block))) break;
    monitor_.Play(pcm, kAudioBlockFrames);
    // Timed by the block's first sample.
    delivery_.Deliver(
        pcm, level,
        clock.CaptureNs(origin + SampleNs(first + block * kAudioBlockFrames)));
    ++block;
    if (!clock.IsVirtual()) {
      // Only this thread itself can fall behind (the callbacks run on the
      // delivery's thread): as far as the delivery queue reaches, it
      // catches up, as a device's buffer would let it; further behind it
      // loses the oldest blocks and the time line keeps its place.
      const uint64_t captured =
          SamplesIn(PacedWorker::NowNs() - origin) / kAudioBlockFrames;
      if (captured > block + 1 + reach) block = captured;
    }
    clock.Delivered(due(block));
  }
  monitor_.Close();
}

}  // namespace vqs
