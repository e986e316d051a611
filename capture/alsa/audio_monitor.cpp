/*
 * Owns the playback PCM that monitors an input, used only on the input's thread: Play opens
 * "default" lazily, writes each block without waiting, and closes it when monitoring is off or the
 * device fails, with reopening held back by retryAtNs_.
 */
#include "alsa/audio_monitor.h"

#include <alsa/asoundlib.h>

#include "alsa/alsa_devices.h"
#include "audio_device.h"
#include "paced_worker.h"
#include "port/log.h"

namespace vqs {

namespace {

// 4 × 1024 / 48000 s is about 85.3 ms, so four blocks fit.
constexpr unsigned kOutputBufferUs = 85000;  // 4 blocks, within 100 ms
constexpr uint64_t kRetryNs = 2000000000ull;

}  // namespace

AudioMonitor::~AudioMonitor() { Close(); }

bool AudioMonitor::OpenOutput() {
  alsa::RouteDiagnostics();
  port::MutexLock lock(alsa::ConfigMutex());
  if (snd_pcm_open(&out_, "default", SND_PCM_STREAM_PLAYBACK,
                   SND_PCM_NONBLOCK) < 0) {
    out_ = nullptr;
    return false;
  }
  if (snd_pcm_set_params(out_, SND_PCM_FORMAT_S16_LE,
                         SND_PCM_ACCESS_RW_INTERLEAVED, kAudioChannels,
                         kAudioRate, 1, kOutputBufferUs) < 0) {
    snd_pcm_close(out_);
    out_ = nullptr;
    return false;
  }
  return true;
}

void AudioMonitor::Play(const int16_t* pcm, int frames) {
  if (!wanted_) {
    Close();
    return;
  }
  if (!out_) {
    const uint64_t now = PacedWorker::NowNs();
    // After a failed open at 5 s nothing is tried before 7 s; the blocks in between are not
    // played.
    if (now < retryAtNs_) return;
    if (!OpenOutput()) {
      port::LogDebug("audio monitor: the default output does not open\n");
      retryAtNs_ = now + kRetryNs;
      return;
    }
  }
  snd_pcm_sframes_t n =
      snd_pcm_writei(out_, pcm, static_cast<snd_pcm_uframes_t>(frames));
  if (n == -EPIPE || n == -ESTRPIPE) {
    // The output ran dry (or was suspended): start it again with this block.
    if (snd_pcm_recover(out_, static_cast<int>(n), 1) == 0)
      n = snd_pcm_writei(out_, pcm, static_cast<snd_pcm_uframes_t>(frames));
  }
  // -EAGAIN means the output is full: that block is lost but the PCM stays open.
  if (n < 0 && n != -EAGAIN) {
    // Gone or broken: closed, and opened again later.
    Close();
    retryAtNs_ = PacedWorker::NowNs() + kRetryNs;
  }
}

void AudioMonitor::Close() {
  if (!out_) return;
  // Drop discards what is still queued rather than playing it out.
  snd_pcm_drop(out_);
  snd_pcm_close(out_);
  out_ = nullptr;
}

}  // namespace vqs
