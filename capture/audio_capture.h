// One open synthetic audio input: its PCM and level callbacks and the audio
// thread that delivers a block every 1024 / 48000 s on absolute deadlines.
#ifndef KESTRIUM_CAPTURE_AUDIO_CAPTURE_H_
#define KESTRIUM_CAPTURE_AUDIO_CAPTURE_H_

#include <cstdint>
#include <mutex>

#include "callback_slot.h"
#include "handle_object.h"
#include "libvqstream2.h"
#include "paced_worker.h"
#include "sim_config.h"

namespace vqs {

class AudioCapture : public HandleObject {
 public:
  AudioCapture(int inputIndex, AudioInputConfig config);
  ~AudioCapture() override;

  int inputIndex() const { return inputIndex_; }

  bool SetFormat(int rate, int channels, int blockFrames, int bufferBlocks);
  void SetPcmCallback(AudioPcmCallback cb, void* user);
  void SetLevelCallback(AudioLevelCallback cb, void* user);
  void SetMonitor(bool on);
  bool Start();
  bool Stop();
  bool Shutdown() override;

 private:
  void Run(uint64_t startNs, int bufferBlocks);

  const int inputIndex_;
  const AudioInputConfig config_;
  PacedWorker worker_;

  std::mutex mutex_;  // guards bufferBlocks_ and monitor_
  int bufferBlocks_ = 10;
  bool monitor_ = false;

  CallbackSlot<AudioPcmCallback> pcm_;
  CallbackSlot<AudioLevelCallback> level_;
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_AUDIO_CAPTURE_H_
