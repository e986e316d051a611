#include "alsa/block_times.h"

#include "audio_device.h"

namespace vqs {

namespace {

uint64_t FramesNs(uint64_t frames) {
  return frames * 1000000000ull / kAudioRate;
}

}  // namespace

uint64_t BlockTimes::EndNs() const { return anchorNs_ + FramesNs(frames_); }

uint64_t BlockTimes::Next(uint64_t statusNs, uint64_t waiting) {
  if (!clockless_) {
    fullReads_ = waiting >= bufferFrames_ ? fullReads_ + 1 : 0;
    // The first read decides at once, before any block was placed by the
    // count; later the blocks go on from where the last one lies.
    if (fullReads_ >= kFullReadsOfClockless || (!anchored_ && fullReads_)) {
      clockless_ = true;
      if (anchored_) {
        anchorNs_ = lastPlacedNs_ + FramesNs(kAudioBlockFrames);
        frames_ = 0;
      }
    }
  }
  if (clockless_) {
    if (!anchored_) {
      // The block just read ends now.
      anchored_ = true;
      const uint64_t block = FramesNs(kAudioBlockFrames);
      anchorNs_ = statusNs > block ? statusNs - block : 0;
      frames_ = 0;
    }
    lastPlacedNs_ = anchorNs_ + FramesNs(frames_);
    frames_ += kAudioBlockFrames;
    return lastPlacedNs_;
  }
  const uint64_t span = FramesNs(waiting + kAudioBlockFrames);
  const uint64_t measured = statusNs > span ? statusNs - span : 0;
  if (!anchored_) {
    anchored_ = true;
    anchorNs_ = measured;
    frames_ = 0;
    errorSumNs_ = 0;
    errorCount_ = 0;
  }
  const uint64_t placed = anchorNs_ + FramesNs(frames_);
  lastPlacedNs_ = placed;
  frames_ += kAudioBlockFrames;
  // The device's counts move in whole periods, so one block's measure
  // jitters by up to a period: only the mean over the window moves the
  // anchor, by that mean, for the blocks that follow.
  errorSumNs_ += static_cast<int64_t>(measured - placed);
  if (++errorCount_ >= kWindowBlocks) {
    const int64_t mean = errorSumNs_ / errorCount_;
    if (mean > kDriftNs || mean < -kDriftNs)
      anchorNs_ = static_cast<uint64_t>(static_cast<int64_t>(anchorNs_) + mean);
    errorSumNs_ = 0;
    errorCount_ = 0;
  }
  return placed;
}

}  // namespace vqs
