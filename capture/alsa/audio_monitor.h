// Play-through of an audio input to the default output. It lives on the
// input's own thread: each block is written without waiting (a full output
// drops the block), so capture never blocks on the speakers, and the
// output's buffer holds at most 100 ms, which bounds the latency. The
// output is opened with the first block after the monitor is switched on
// and closed with the first after it is switched off; an output that does
// not open is tried again at most every two seconds.
#ifndef KESTRIUM_CAPTURE_ALSA_AUDIO_MONITOR_H_
#define KESTRIUM_CAPTURE_ALSA_AUDIO_MONITOR_H_

#include <atomic>
#include <cstdint>

typedef struct _snd_pcm snd_pcm_t;

namespace vqs {

class AudioMonitor {
 public:
  AudioMonitor() = default;
  ~AudioMonitor();
  AudioMonitor(const AudioMonitor&) = delete;
  AudioMonitor& operator=(const AudioMonitor&) = delete;

  // Any thread.
  void SetWanted(bool on) { wanted_ = on; }
  bool wanted() const { return wanted_; }
  // The input's thread: plays frames (48 kHz stereo S16) when wanted.
  void Play(const int16_t* pcm, int frames);
  // The input's thread, when it ends.
  void Close();

 private:
  bool OpenOutput();

  std::atomic<bool> wanted_{false};
  snd_pcm_t* out_ = nullptr;  // the input's thread's alone
  uint64_t retryAtNs_ = 0;    // likewise
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_ALSA_AUDIO_MONITOR_H_
