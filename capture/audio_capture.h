// One open synthetic audio input: its PCM and level callbacks and the audio
// thread that delivers a block every 1024 / 48000 s on absolute deadlines of
// its clock (CLOCK_MONOTONIC, or the simulation's virtual time line).
#ifndef KESTRIUM_CAPTURE_AUDIO_CAPTURE_H_
#define KESTRIUM_CAPTURE_AUDIO_CAPTURE_H_

#include <cstdint>
#include <memory>

#include "callback_slot.h"
#include "handle_object.h"
#include "libvqstream2.h"
#include "paced_worker.h"
#include "port/mutex.h"
#include "port/thread_annotations.h"
#include "sim_config.h"
#include "virtual_clock.h"

namespace vqs {

class AudioCapture : public HandleObject {
 public:
  // line: the simulation's virtual clock, or null for CLOCK_MONOTONIC.
  AudioCapture(int inputIndex, AudioInputConfig config, std::shared_ptr<VirtualClock> line);
  ~AudioCapture() override;

  int inputIndex() const { return inputIndex_; }

  bool SetFormat(int rate, int channels, int blockFrames, int bufferBlocks) EXCLUDES(mutex_);
  void SetPcmCallback(AudioPcmCallback cb, void* user);
  void SetLevelCallback(AudioLevelCallback cb, void* user);
  void SetMonitor(bool on) EXCLUDES(mutex_);
  bool Start() EXCLUDES(mutex_);
  bool Stop();
  bool Shutdown() override;

 private:
  void Run(uint64_t startNs, int bufferBlocks);

  const int inputIndex_;
  const AudioInputConfig config_;
  const std::shared_ptr<VirtualClock> line_;
  PacedWorker worker_;  // its join lock before mutex_ (paced_worker.h)

  port::Mutex mutex_;
  int bufferBlocks_ GUARDED_BY(mutex_) = 10;
  bool monitor_ GUARDED_BY(mutex_) = false;

  CallbackSlot<AudioPcmCallback> pcm_;
  CallbackSlot<AudioLevelCallback> level_;
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_AUDIO_CAPTURE_H_
