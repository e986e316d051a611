#include "alsa/alsa_capture.h"

#include <alsa/asoundlib.h>

#include "alsa/alsa_devices.h"
#include "capture_time.h"
#include "port/log.h"

namespace vqs {

namespace {

constexpr int kWaitSliceMs = 50;  // a stop is seen within this
constexpr snd_pcm_uframes_t kPeriods = 8;
constexpr uint64_t kLeadNs = 200000000ull;  // 200 ms
constexpr double kLeadRate = 0.005;         // 0.5 %

// A block's capture time is its place in the stream counted from an
// anchor, so the blocks of a steady stream lie exactly a block apart
// whatever the scheduler does to the read; the anchor is taken again from
// what the PCM says now (the frames still waiting in it) when the two
// part by more than this: after an overrun, or as a device whose clock
// runs off CLOCK_MONOTONIC drifts.
constexpr uint64_t kReanchorNs = 30000000ull;  // 30 ms

class BlockTimes {
 public:
  // The first sample's capture time of the block just read, with waiting
  // frames captured after it still in the PCM.
  uint64_t Next(uint64_t nowNs, snd_pcm_sframes_t waiting) {
    const uint64_t behind =
        static_cast<uint64_t>(waiting > 0 ? waiting : 0) + kAudioBlockFrames;
    const uint64_t span = behind * 1000000000ull / kAudioRate;
    const uint64_t measured = nowNs > span ? nowNs - span : 0;
    uint64_t placed = anchorNs_ + frames_ * 1000000000ull / kAudioRate;
    const uint64_t apart =
        placed > measured ? placed - measured : measured - placed;
    if (!anchored_ || apart > kReanchorNs) {
      anchored_ = true;
      anchorNs_ = measured;
      frames_ = 0;
      placed = measured;
    }
    frames_ += kAudioBlockFrames;
    return placed;
  }
  // Samples were lost (an overrun): the next block is placed anew.
  void Break() { anchored_ = false; }

 private:
  bool anchored_ = false;
  uint64_t anchorNs_ = 0;
  uint64_t frames_ = 0;
};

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
         snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >=
             0 &&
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
  // The block size is fixed; the buffer depth is the device's affair.
  return rate == kAudioRate && channels == kAudioChannels &&
         blockFrames == kAudioBlockFrames && bufferBlocks >= 1 &&
         bufferBlocks <= 64 && !worker_.Running();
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
  BlockTimes times;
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
    delivered += kAudioBlockFrames;
    const uint64_t captured =
        times.Next(PacedWorker::NowNs(), snd_pcm_avail_update(pcm));
    // Held back only while far ahead of the clock (see the header).
    const uint64_t due = origin + delivered * 1000000000ull / kAudioRate;
    const uint64_t now = PacedWorker::NowNs();
    const uint64_t lead =
        kLeadNs +
        static_cast<uint64_t>(static_cast<double>(now - origin) * kLeadRate);
    if (due > now + lead && !worker_.WaitUntil(due - lead)) break;
    Deliver(block, captured);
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

void AlsaCapture::Deliver(const int16_t* block, uint64_t capturedNs) {
  monitor_.Play(block, kAudioBlockFrames);
  void* user;
  if (AudioPcmCallback cb = pcm_.Get(&user)) {
    const CaptureTimeScope captured(capturedNs);
    cb(reinterpret_cast<const unsigned char*>(block), kAudioBlockBytes, user);
  }
  if (AudioLevelCallback cb = level_.Get(&user))
    cb(PeakLevel(block, kAudioBlockFrames), user);
}

}  // namespace vqs
