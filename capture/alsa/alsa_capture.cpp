#include "alsa/alsa_capture.h"

#include <alsa/asoundlib.h>

#include "alsa/alsa_devices.h"
#include "port/log.h"

namespace vqs {

namespace {

constexpr int kWaitSliceMs = 50;  // a stop is seen within this
constexpr snd_pcm_uframes_t kPeriods = 8;
constexpr uint64_t kLeadNs = 200000000ull;  // 200 ms
constexpr double kLeadRate = 0.005;         // 0.5 %

// The PCM through the plug layer, which converts what the device cannot.
std::string PlugName(const std::string& pcm) { return "plug:'" + pcm + "'"; }

bool Configure(snd_pcm_t* pcm) {
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  unsigned rate = kAudioRate;
  snd_pcm_uframes_t period = kAudioBlockFrames;
  snd_pcm_uframes_t buffer = kAudioBlockFrames * kPeriods;
  int dir = 0;
  return snd_pcm_hw_params_any(pcm, hw) >= 0 &&
         snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
         snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE) >= 0 &&
         snd_pcm_hw_params_set_channels(pcm, hw, kAudioChannels) >= 0 &&
         snd_pcm_hw_params_set_rate_resample(pcm, hw, 1) >= 0 &&
         snd_pcm_hw_params_set_rate(pcm, hw, rate, 0) >= 0 &&
         snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir) >= 0 &&
         snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer) >= 0 &&
         snd_pcm_hw_params(pcm, hw) >= 0;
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
  const int rc = snd_pcm_open(&pcm, PlugName(pcmName_).c_str(), SND_PCM_STREAM_CAPTURE,
                              SND_PCM_NONBLOCK);
  if (rc < 0) {
    port::LogInfo("ALSA: %s does not open: %s\n", pcmName_.c_str(), snd_strerror(rc));
    return nullptr;
  }
  return pcm;
}

bool AlsaCapture::SetFormat(int rate, int channels, int blockFrames, int bufferBlocks) {
  // The block size is fixed; the buffer depth is the device's affair.
  return rate == kAudioRate && channels == kAudioChannels && blockFrames == kAudioBlockFrames &&
         bufferBlocks >= 1 && bufferBlocks <= 64 && !worker_.Running();
}

bool AlsaCapture::Start() {
  return worker_.Start([this]() -> std::function<void()> {
    snd_pcm_t* pcm = OpenPcm();
    if (pcm && !Configure(pcm)) {
      port::LogInfo("ALSA: %s refuses 48 kHz stereo S16\n", pcmName_.c_str());
      snd_pcm_close(pcm);
      pcm = nullptr;
    }
    if (pcm && snd_pcm_start(pcm) < 0) {
      snd_pcm_close(pcm);
      pcm = nullptr;
    }
    if (!pcm) return nullptr;
    return [this, pcm] { Run(pcm); };
  });
}

bool AlsaCapture::Stop() {
  const bool wasStarted = worker_.Running();
  worker_.Stop();
  return wasStarted;
}

bool AlsaCapture::Recover(snd_pcm_t* pcm, int error) {
  if (error == -EAGAIN || error == -EINTR) return true;
  if (error == -ENODEV || error == -EBADFD || error == -EIO) return false;
  // An overrun (-EPIPE) or a suspend (-ESTRPIPE): started again.
  if (snd_pcm_recover(pcm, error, 1) < 0) return false;
  if (error == -EPIPE) ++overruns_;
  return snd_pcm_start(pcm) >= 0 || snd_pcm_state(pcm) == SND_PCM_STATE_RUNNING;
}

void AlsaCapture::Run(snd_pcm_t* pcm) {
  int16_t block[kAudioBlockFrames * kAudioChannels];
  int filled = 0;
  bool gone = false;
  const uint64_t origin = PacedWorker::NowNs();
  uint64_t delivered = 0;  // frames
  while (!gone && !worker_.StopRequested()) {
    const int ready = snd_pcm_wait(pcm, kWaitSliceMs);
    if (ready == 0) continue;
    if (ready < 0) {
      gone = !Recover(pcm, ready);
      continue;
    }
    const snd_pcm_sframes_t n =
        snd_pcm_readi(pcm, block + filled * kAudioChannels,
                      static_cast<snd_pcm_uframes_t>(kAudioBlockFrames - filled));
    if (n < 0) {
      gone = !Recover(pcm, static_cast<int>(n));
      continue;
    }
    filled += static_cast<int>(n);
    if (filled < kAudioBlockFrames) continue;
    filled = 0;
    delivered += kAudioBlockFrames;
    // Held back only while far ahead of the clock (see the header).
    const uint64_t due = origin + delivered * 1000000000ull / kAudioRate;
    const uint64_t now = PacedWorker::NowNs();
    const uint64_t lead = kLeadNs + static_cast<uint64_t>(static_cast<double>(now - origin) * kLeadRate);
    if (due > now + lead && !worker_.WaitUntil(due - lead)) break;
    Deliver(block);
  }
  monitor_.Close();
  snd_pcm_drop(pcm);
  snd_pcm_close(pcm);
  if (!gone) return;
  port::LogInfo("ALSA: %s is gone\n", pcmName_.c_str());
  worker_.Stop();  // from its own thread: reads as stopped from now on
  void* user;
  if (AudioPcmCallback cb = pcm_.Get(&user)) cb(nullptr, 0, user);
  if (AudioLevelCallback cb = level_.Get(&user)) cb(0, user);
}

void AlsaCapture::Deliver(const int16_t* block) {
  monitor_.Play(block, kAudioBlockFrames);
  void* user;
  if (AudioPcmCallback cb = pcm_.Get(&user))
    cb(reinterpret_cast<const unsigned char*>(block), kAudioBlockBytes, user);
  if (AudioLevelCallback cb = level_.Get(&user)) cb(PeakLevel(block, kAudioBlockFrames), user);
}

}  // namespace vqs
