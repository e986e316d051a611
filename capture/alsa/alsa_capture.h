// One ALSA capture PCM behind the AudioDevice interface. A started input
// opens the PCM through alsa-lib's plug layer (which converts rate and
// format when the device cannot give 48 kHz stereo S16 itself) with
// 1024-frame periods and a buffer of about a second, and runs one audio
// thread that reads full 1024-frame blocks, times them (block_times.h) and
// hands them with their level to the block delivery (block_delivery.h),
// whose own thread makes the callbacks: the reader never waits for an
// encode. It recovers from overruns (counted), and ends cleanly when the
// device goes away (-ENODEV): the PCM callback then gets one last call
// with no data and the level callback a 0.
//
// A PCM without a clock of its own (a file over the null plugin) would
// deliver as fast as it is read; its blocks are held to their time on
// CLOCK_MONOTONIC.
#ifndef KESTRIUM_CAPTURE_ALSA_ALSA_CAPTURE_H_
#define KESTRIUM_CAPTURE_ALSA_ALSA_CAPTURE_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "alsa/audio_monitor.h"
#include "audio_device.h"
#include "block_delivery.h"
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
    delivery_.SetPcmCallback(cb, user);
  }
  void SetLevelCallback(AudioLevelCallback cb, void* user) override {
    delivery_.SetLevelCallback(cb, user);
  }
  void SetMonitor(bool on) override { monitor_.SetWanted(on); }
  bool Start() override;
  bool Stop() override;
  int Overruns() override { return overruns_.load() + delivery_.Dropped(); }
  bool Shutdown() override;

 private:
  explicit AlsaCapture(std::string pcm) : pcmName_(std::move(pcm)) {}
  snd_pcm_t* OpenPcm();
  void Run(snd_pcm_t* pcm, uint64_t bufferFrames);
  // False when the PCM cannot go on (gone or broken).
  bool Recover(snd_pcm_t* pcm, int error);
  // capturedNs: the block's first sample (CLOCK_MONOTONIC).
  void Deliver(const int16_t* block, uint64_t capturedNs);

  const std::string pcmName_;
  PacedWorker worker_;
  AudioMonitor monitor_;  // used on the audio thread only, but for its flag
  std::atomic<int> overruns_{0};
  std::atomic<int> leastBlocks_{10};
  BlockDelivery delivery_;
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_ALSA_ALSA_CAPTURE_H_
