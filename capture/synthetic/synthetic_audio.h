// One open synthetic audio input: its PCM and level callbacks and the audio
// thread that makes a block every 1024 / 48000 s on absolute deadlines of
// its clock (CLOCK_MONOTONIC, or the simulation's virtual time line) and
// hands it to the callbacks through the block delivery (block_delivery.h).
#ifndef KESTRIUM_CAPTURE_SYNTHETIC_SYNTHETIC_AUDIO_H_
#define KESTRIUM_CAPTURE_SYNTHETIC_SYNTHETIC_AUDIO_H_

#include <cstdint>
#include <memory>

#include "alsa/audio_monitor.h"
#include "audio_device.h"
#include "block_delivery.h"
#include "paced_worker.h"
#include "port/mutex.h"
#include "port/thread_annotations.h"
#include "synthetic/sim_config.h"
#include "synthetic/virtual_clock.h"

namespace vqs {

class SyntheticAudio : public AudioDevice {
 public:
  // line: the simulation's virtual clock, or null for CLOCK_MONOTONIC.
  SyntheticAudio(AudioInputConfig config, std::shared_ptr<VirtualClock> line);
  ~SyntheticAudio() override;

  bool SetFormat(int rate, int channels, int blockFrames,
                 int bufferBlocks) override EXCLUDES(mutex_);
  void SetPcmCallback(AudioPcmCallback cb, void* user) override;
  void SetLevelCallback(AudioLevelCallback cb, void* user) override;
  void SetMonitor(bool on) override { monitor_.SetWanted(on); }
  bool Start() override EXCLUDES(mutex_);
  bool Stop() override;
  int Overruns() override { return delivery_.Dropped(); }
  bool Shutdown() override;

 private:
  void Run(uint64_t startNs, int bufferBlocks);

  const AudioInputConfig config_;
  const std::shared_ptr<VirtualClock> line_;
  PacedWorker worker_;  // its join lock before mutex_ (paced_worker.h)

  port::Mutex mutex_;
  int bufferBlocks_ GUARDED_BY(mutex_) = 10;
  AudioMonitor monitor_;  // plays on the audio thread

  BlockDelivery delivery_;
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_SYNTHETIC_SYNTHETIC_AUDIO_H_
