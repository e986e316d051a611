#include "alsa/alsa_capture.h"

#include <alsa/asoundlib.h>

#include "alsa/alsa_devices.h"
#include "alsa/block_times.h"
#include "port/log.h"

namespace vqs {

namespace {

constexpr int kWaitSliceMs = 50;  // a stop is seen within this
// A buffer of about a second: a read made that late (a busy machine) still
// loses nothing.
constexpr snd_pcm_uframes_t kPeriods = 46;

// The PCM through the plug layer, which converts what the device cannot.
std::string PlugName(const std::string& pcm) { return "plug:'" + pcm + "'"; }

// Time stamps of the device's counts on CLOCK_MONOTONIC, where alsa-lib
// and the driver give them.
void AskForTimeStamps(snd_pcm_t* pcm) {
  snd_pcm_sw_params_t* sw;
  snd_pcm_sw_params_alloca(&sw);
  if (snd_pcm_sw_params_current(pcm, sw) < 0) return;
  snd_pcm_sw_params_set_tstamp_mode(pcm, sw, SND_PCM_TSTAMP_ENABLE);
  snd_pcm_sw_params_set_tstamp_type(pcm, sw, SND_PCM_TSTAMP_TYPE_MONOTONIC);
  snd_pcm_sw_params(pcm, sw);
}

// What the device counts now: the frames waiting to be read and when they
// were counted, from one status call (two calls could be split by a
// preemption). The time falls back to the clock right after the call where
// the device gives none.
bool WaitingNow(snd_pcm_t* pcm, uint64_t* waiting, uint64_t* atNs) {
  snd_pcm_status_t* status;
  snd_pcm_status_alloca(&status);
  if (snd_pcm_status(pcm, status) < 0) return false;
  const uint64_t now = PacedWorker::NowNs();
  snd_htimestamp_t at;
  snd_pcm_status_get_htstamp(status, &at);
  const uint64_t stamp = static_cast<uint64_t>(at.tv_sec) * 1000000000ull +
                         static_cast<uint64_t>(at.tv_nsec);
  // A stamp on another clock, or none, is further off than any read.
  const bool believable =
      stamp != 0 && stamp <= now && now - stamp < 1000000000ull;
  *atNs = believable ? stamp : now;
  *waiting = snd_pcm_status_get_avail(status);
  return true;
}

bool Configure(snd_pcm_t* pcm, snd_pcm_uframes_t* bufferOut) {
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  unsigned rate = kAudioRate;
  snd_pcm_uframes_t period = kAudioBlockFrames;
  snd_pcm_uframes_t buffer = kAudioBlockFrames * kPeriods;
  int dir = 0;
  return snd_pcm_hw_params_any(pcm, hw) >= 0 &&
         snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >=
             0 &&
         snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE) >= 0 &&
         snd_pcm_hw_params_set_channels(pcm, hw, kAudioChannels) >= 0 &&
         snd_pcm_hw_params_set_rate_resample(pcm, hw, 1) >= 0 &&
         snd_pcm_hw_params_set_rate(pcm, hw, rate, 0) >= 0 &&
         snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir) >= 0 &&
         snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer) >= 0 &&
         snd_pcm_hw_params(pcm, hw) >= 0 &&
         snd_pcm_hw_params_get_buffer_size(hw, bufferOut) >= 0;
}

}  // namespace

std::shared_ptr<AlsaCapture> AlsaCapture::Open(const std::string& pcm) {
  std::shared_ptr<AlsaCapture> input(new AlsaCapture(pcm));
  // Only looked at here: the PCM stays free for others until the start.
  snd_pcm_t* probe = input->OpenPcm();
  if (!probe) return nullptr;
  snd_pcm_close(probe);
  return input;
}

AlsaCapture::~AlsaCapture() { worker_.Stop(); }

snd_pcm_t* AlsaCapture::OpenPcm() {
  alsa::RouteDiagnostics();
  port::MutexLock lock(alsa::ConfigMutex());
  snd_pcm_t* pcm = nullptr;
  const int rc = snd_pcm_open(&pcm, PlugName(pcmName_).c_str(),
                              SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
  if (rc < 0) {
    port::LogInfo("ALSA: %s does not open: %s\n", pcmName_.c_str(),
                  snd_strerror(rc));
    return nullptr;
  }
  return pcm;
}

bool AlsaCapture::SetFormat(int rate, int channels, int blockFrames,
                            int bufferBlocks) {
  // The block size is fixed; the device's buffer is ours to choose, and
  // bufferBlocks is the least the delivery queue holds.
  if (rate != kAudioRate || channels != kAudioChannels ||
      blockFrames != kAudioBlockFrames || bufferBlocks < 1 ||
      bufferBlocks > 64 || worker_.Running())
    return false;
  leastBlocks_ = bufferBlocks;
  return true;
}

bool AlsaCapture::Start() {
  return worker_.Start([this]() -> std::function<void()> {
    snd_pcm_t* pcm = OpenPcm();
    snd_pcm_uframes_t buffer = 0;
    if (pcm && !Configure(pcm, &buffer)) {
      port::LogInfo("ALSA: %s refuses 48 kHz stereo S16\n", pcmName_.c_str());
      snd_pcm_close(pcm);
      pcm = nullptr;
    }
    if (pcm) AskForTimeStamps(pcm);
    if (pcm && !delivery_.Start(leastBlocks_.load(), false)) {
      snd_pcm_close(pcm);
      pcm = nullptr;
    }
    if (pcm && snd_pcm_start(pcm) < 0) {
      snd_pcm_close(pcm);
      delivery_.Stop();
      pcm = nullptr;
    }
    if (!pcm) return nullptr;
    return [this, pcm, buffer] { Run(pcm, buffer); };
  });
}

bool AlsaCapture::Stop() {
  const bool wasStarted = worker_.Running();
  worker_.Stop();
  delivery_.Stop();
  return wasStarted;
}

bool AlsaCapture::Shutdown() {
  const bool read = worker_.Stop();
  return delivery_.Stop() && read;
}

bool AlsaCapture::Recover(snd_pcm_t* pcm, int error) {
  if (error == -EAGAIN || error == -EINTR) return true;
  if (error == -ENODEV || error == -EBADFD || error == -EIO) return false;
  // An overrun (-EPIPE) or a suspend (-ESTRPIPE): started again.
  if (snd_pcm_recover(pcm, error, 1) < 0) return false;
  if (error == -EPIPE) ++overruns_;
  return snd_pcm_start(pcm) >= 0 || snd_pcm_state(pcm) == SND_PCM_STATE_RUNNING;
}

void AlsaCapture::Run(snd_pcm_t* pcm, uint64_t bufferFrames) {
  int16_t block[kAudioBlockFrames * kAudioChannels];
  int filled = 0;
  bool gone = false;
  BlockTimes times(bufferFrames);
  while (!gone && !worker_.StopRequested()) {
    const int ready = snd_pcm_wait(pcm, kWaitSliceMs);
    if (ready == 0) continue;
    if (ready < 0) {
      gone = !Recover(pcm, ready);
      times.Break();
      continue;
    }
    const snd_pcm_sframes_t n = snd_pcm_readi(
        pcm, block + filled * kAudioChannels,
        static_cast<snd_pcm_uframes_t>(kAudioBlockFrames - filled));
    if (n < 0) {
      gone = !Recover(pcm, static_cast<int>(n));
      times.Break();
      continue;
    }
    filled += static_cast<int>(n);
    if (filled < kAudioBlockFrames) continue;
    filled = 0;
    uint64_t waiting = 0, at = PacedWorker::NowNs();
    WaitingNow(pcm, &waiting, &at);
    const uint64_t captured = times.Next(at, waiting);
    // A device without a clock gives its blocks as fast as they are read:
    // each is held until its last sample is due.
    if (times.Clockless() && !worker_.WaitUntil(times.EndNs())) break;
    Deliver(block, captured);
  }
  monitor_.Close();
  snd_pcm_drop(pcm);
  snd_pcm_close(pcm);
  if (!gone) return;
  port::LogInfo("ALSA: %s is gone\n", pcmName_.c_str());
  worker_.Stop();  // from its own thread: reads as stopped from now on
  delivery_.End();
}

void AlsaCapture::Deliver(const int16_t* block, uint64_t capturedNs) {
  monitor_.Play(block, kAudioBlockFrames);
  delivery_.Deliver(block, PeakLevel(block, kAudioBlockFrames), capturedNs);
}

}  // namespace vqs
