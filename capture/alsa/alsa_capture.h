// One ALSA capture PCM behind the AudioDevice interface. A started input
// opens the PCM through alsa-lib's plug layer (which converts rate and
// format when the device cannot give 48 kHz stereo S16 itself) with
// 1024-frame periods, and runs one audio thread that delivers full
// 1024-frame blocks with their level, recovers from overruns (counted), and
// ends cleanly when the device goes away (-ENODEV): the PCM callback then
// gets one last call with no data and the level callback a 0.
//
// A PCM without a clock of its own (a file over the null plugin) would
// deliver as fast as it is read; blocks are held to their time on
// CLOCK_MONOTONIC when they run more than 200 ms plus 0.5 % of the elapsed
// time ahead of it, which a real device, never more than a fraction of a
// percent off its rate, never is.
#ifndef KESTRIUM_CAPTURE_ALSA_ALSA_CAPTURE_H_
#define KESTRIUM_CAPTURE_ALSA_ALSA_CAPTURE_H_

#include <atomic>
#include <memory>
#include <string>

#include "alsa/audio_monitor.h"
#include "audio_device.h"
#include "callback_slot.h"
#include "paced_worker.h"

typedef struct _snd_pcm snd_pcm_t;

namespace vqs {

class AlsaCapture : public AudioDevice {
 public:
  // Null when the PCM does not open for capture.
  static std::shared_ptr<AlsaCapture> Open(const std::string& pcm);
  ~AlsaCapture() override;

  bool SetFormat(int rate, int channels, int blockFrames,
                 int bufferBlocks) override;
  void SetPcmCallback(AudioPcmCallback cb, void* user) override {
    pcm_.Set(cb, user);
  }
  void SetLevelCallback(AudioLevelCallback cb, void* user) override {
    level_.Set(cb, user);
  }
  void SetMonitor(bool on) override { monitor_.SetWanted(on); }
  bool Start() override;
  bool Stop() override;
  int Overruns() override { return overruns_.load(); }
  bool Shutdown() override { return worker_.Stop(); }

 private:
  explicit AlsaCapture(std::string pcm) : pcmName_(std::move(pcm)) {}
  snd_pcm_t* OpenPcm();
  void Run(snd_pcm_t* pcm);
  // False when the PCM cannot go on (gone or broken).
  bool Recover(snd_pcm_t* pcm, int error);
  // capturedNs: the block's first sample (CLOCK_MONOTONIC).
  void Deliver(const int16_t* block, uint64_t capturedNs);

  const std::string pcmName_;
  PacedWorker worker_;
  AudioMonitor monitor_;  // used on the audio thread only, but for its flag
  std::atomic<int> overruns_{0};
  CallbackSlot<AudioPcmCallback> pcm_;
  CallbackSlot<AudioLevelCallback> level_;
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_ALSA_ALSA_CAPTURE_H_
