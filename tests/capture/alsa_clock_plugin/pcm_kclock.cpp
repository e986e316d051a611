// A capture PCM with a clock, for the ALSA tests: an external alsa-lib
// plugin (type kclock) that captures 48 kHz stereo S16 from a raw file,
// looped, as a sound card would. Its hardware pointer runs on
// CLOCK_MONOTONIC from the start, frame by frame or in whole periods; its
// poll descriptor (a timerfd) wakes a waiting reader when a period is
// ready; a reader a whole buffer behind finds an overrun, and after the
// restart the file goes on where the clock is, the frames between lost.
// It can also make the reader late: every late_every periods read, the
// read sleeps the next of the late_ms times (taken in turn) while the
// clock runs on, so the frames pile up in the buffer as they do while a
// reader thread is preempted on a busy machine.
//
//   pcm_type.kclock { lib "/path/to/libasound_module_pcm_kclock.so" }
//   pcm.name { type kclock infile "/path/to/in.raw"
//              [whole_periods yes] [late_ms "50,300" late_every 20] }
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr unsigned kRate = 48000;
constexpr unsigned kChannels = 2;
constexpr unsigned kFrameBytes = 4;
constexpr uint64_t kNsPerSecond = 1000000000ull;

uint64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * kNsPerSecond +
         static_cast<uint64_t>(now.tv_nsec);
}

// Frames captured in ns, rounded down.
uint64_t FramesIn(uint64_t ns) {
  return ns / kNsPerSecond * kRate + ns % kNsPerSecond * kRate / kNsPerSecond;
}

// The time frames take, rounded up.
uint64_t NsFor(uint64_t frames) {
  return frames / kRate * kNsPerSecond +
         (frames % kRate * kNsPerSecond + kRate - 1) / kRate;
}

void Sleep(uint64_t ns) {
  timespec left{static_cast<time_t>(ns / kNsPerSecond),
                static_cast<long>(ns % kNsPerSecond)};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
  }
}

struct Options {
  std::string infile;
  bool wholePeriods = false;
  std::vector<uint64_t> lateMs;
  uint64_t lateEvery = 0;  // periods; 0: never late
};

class ClockedPcm {
 public:
  ClockedPcm(Options options, std::string samples)
      : options_(std::move(options)), samples_(std::move(samples)) {}
  ~ClockedPcm() {
    if (timer_ >= 0) close(timer_);
  }
  ClockedPcm(const ClockedPcm&) = delete;
  ClockedPcm& operator=(const ClockedPcm&) = delete;

  int Create(const char* name, snd_pcm_stream_t stream, int mode);
  snd_pcm_t* Pcm() const { return io_.pcm; }

 private:
  static ClockedPcm* Of(snd_pcm_ioplug_t* io) {
    return static_cast<ClockedPcm*>(io->private_data);
  }
  static int Start(snd_pcm_ioplug_t* io);
  static int Stop(snd_pcm_ioplug_t* io);
  static int Prepare(snd_pcm_ioplug_t* io);
  static snd_pcm_sframes_t Pointer(snd_pcm_ioplug_t* io);
  static snd_pcm_sframes_t Transfer(snd_pcm_ioplug_t* io,
                                    const snd_pcm_channel_area_t* areas,
                                    snd_pcm_uframes_t offset,
                                    snd_pcm_uframes_t size);
  static int Close(snd_pcm_ioplug_t* io);
  static int PollDescriptors(snd_pcm_ioplug_t* io, pollfd* pfd, unsigned space);
  static int PollRevents(snd_pcm_ioplug_t* io, pollfd* pfd, unsigned nfds,
                         unsigned short* revents);
  static int Delay(snd_pcm_ioplug_t* io, snd_pcm_sframes_t* delay);
  static const snd_pcm_ioplug_callback_t kCallbacks;

  int Constrain();
  // Frames captured since the start, in whole periods if asked.
  uint64_t Captured() const;
  // Frames captured and not yet read.
  uint64_t Waiting() const { return Captured() - read_; }
  // Arms the timer for the time a period waits.
  void ArmTimer() const;
  void MaybeLate();

  const Options options_;
  const std::string samples_;
  snd_pcm_ioplug_t io_{};
  int timer_ = -1;
  bool running_ = false;
  uint64_t originNs_ = 0;    // the first start
  uint64_t startNs_ = 0;     // this start
  uint64_t startFrame_ = 0;  // the file's frame at this start (unlooped)
  uint64_t read_ = 0;        // frames read since this start
  uint64_t readInAll_ = 0;   // frames read since the open
  uint64_t nextLate_ = 0;    // periods read when the next read is late
  size_t lateIndex_ = 0;
};

const snd_pcm_ioplug_callback_t ClockedPcm::kCallbacks = [] {
  snd_pcm_ioplug_callback_t c{};
  c.start = Start;
  c.stop = Stop;
  c.prepare = Prepare;
  c.pointer = Pointer;
  c.transfer = Transfer;
  c.close = Close;
  c.poll_descriptors = PollDescriptors;
  c.poll_revents = PollRevents;
  c.delay = Delay;
  return c;
}();

int ClockedPcm::Create(const char* name, snd_pcm_stream_t stream, int mode) {
  if (stream != SND_PCM_STREAM_CAPTURE) return -EINVAL;
  timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (timer_ < 0) return -errno;
  nextLate_ = options_.lateEvery;
  io_.version = SND_PCM_IOPLUG_VERSION;
  io_.name = "Kestrium clocked capture";
  io_.flags = SND_PCM_IOPLUG_FLAG_MONOTONIC;
  io_.poll_fd = timer_;
  io_.poll_events = POLLIN;
  io_.callback = &kCallbacks;
  io_.private_data = this;
  const int err = snd_pcm_ioplug_create(&io_, name, stream, mode);
  if (err < 0) return err;
  return Constrain();
}

int ClockedPcm::Constrain() {
  static const unsigned kAccess[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
  static const unsigned kFormat[] = {SND_PCM_FORMAT_S16_LE};
  int err =
      snd_pcm_ioplug_set_param_list(&io_, SND_PCM_IOPLUG_HW_ACCESS, 1, kAccess);
  if (err >= 0)
    err = snd_pcm_ioplug_set_param_list(&io_, SND_PCM_IOPLUG_HW_FORMAT, 1,
                                        kFormat);
  if (err >= 0)
    err = snd_pcm_ioplug_set_param_minmax(&io_, SND_PCM_IOPLUG_HW_CHANNELS,
                                          kChannels, kChannels);
  if (err >= 0)
    err = snd_pcm_ioplug_set_param_minmax(&io_, SND_PCM_IOPLUG_HW_RATE, kRate,
                                          kRate);
  // Periods of 64 frames to 16384, up to two seconds of buffer.
  if (err >= 0)
    err =
        snd_pcm_ioplug_set_param_minmax(&io_, SND_PCM_IOPLUG_HW_PERIOD_BYTES,
                                        64 * kFrameBytes, 16384 * kFrameBytes);
  if (err >= 0)
    err = snd_pcm_ioplug_set_param_minmax(&io_, SND_PCM_IOPLUG_HW_PERIODS, 2,
                                          1024);
  if (err >= 0)
    err = snd_pcm_ioplug_set_param_minmax(&io_, SND_PCM_IOPLUG_HW_BUFFER_BYTES,
                                          128 * kFrameBytes,
                                          2 * kRate * kFrameBytes);
  return err;
}

uint64_t ClockedPcm::Captured() const {
  if (!running_) return read_;
  uint64_t frames = FramesIn(NowNs() - startNs_);
  if (options_.wholePeriods) frames -= frames % io_.period_size;
  return frames;
}

void ClockedPcm::ArmTimer() const {
  itimerspec at{};
  if (running_) {
    uint64_t frames = read_ + io_.period_size;
    if (options_.wholePeriods)
      frames =
          (frames + io_.period_size - 1) / io_.period_size * io_.period_size;
    const uint64_t ns = startNs_ + NsFor(frames);
    at.it_value.tv_sec = static_cast<time_t>(ns / kNsPerSecond);
    at.it_value.tv_nsec = static_cast<long>(ns % kNsPerSecond);
  }
  timerfd_settime(timer_, TFD_TIMER_ABSTIME, &at, nullptr);
}

void ClockedPcm::MaybeLate() {
  if (options_.lateMs.empty() || options_.lateEvery == 0 ||
      readInAll_ < nextLate_ * io_.period_size)
    return;
  nextLate_ += options_.lateEvery;
  Sleep(options_.lateMs[lateIndex_++ % options_.lateMs.size()] * 1000000ull);
}

int ClockedPcm::Start(snd_pcm_ioplug_t* io) {
  ClockedPcm* self = Of(io);
  const uint64_t now = NowNs();
  if (self->originNs_ == 0) self->originNs_ = now;
  self->startNs_ = now;
  self->startFrame_ = FramesIn(now - self->originNs_);
  self->read_ = 0;
  self->running_ = true;
  return 0;
}

int ClockedPcm::Stop(snd_pcm_ioplug_t* io) {
  Of(io)->running_ = false;
  Of(io)->ArmTimer();
  return 0;
}

int ClockedPcm::Prepare(snd_pcm_ioplug_t* io) {
  Of(io)->running_ = false;
  Of(io)->read_ = 0;
  return 0;
}

// A reader a whole buffer behind has lost frames: an overrun, which
// alsa-lib reports as -EPIPE until the PCM is prepared again.
snd_pcm_sframes_t ClockedPcm::Pointer(snd_pcm_ioplug_t* io) {
  const ClockedPcm* self = Of(io);
  const uint64_t captured = self->Captured();
  if (captured - self->read_ >= io->buffer_size) return -EPIPE;
  return static_cast<snd_pcm_sframes_t>(captured % io->buffer_size);
}

snd_pcm_sframes_t ClockedPcm::Transfer(snd_pcm_ioplug_t* io,
                                       const snd_pcm_channel_area_t* areas,
                                       snd_pcm_uframes_t offset,
                                       snd_pcm_uframes_t size) {
  ClockedPcm* self = Of(io);
  if (areas[0].step != kFrameBytes * 8 || areas[0].first != 0) return -EINVAL;
  self->MaybeLate();
  // Late by a whole buffer: what it was to read is overwritten.
  if (self->Waiting() >= io->buffer_size) {
    snd_pcm_ioplug_set_state(io, SND_PCM_STATE_XRUN);
    return -EPIPE;
  }
  char* out = static_cast<char*>(areas[0].addr) + offset * kFrameBytes;
  const uint64_t fileFrames = self->samples_.size() / kFrameBytes;
  uint64_t frame = (self->startFrame_ + self->read_) % fileFrames;
  for (snd_pcm_uframes_t done = 0; done < size;) {
    const uint64_t run = std::min<uint64_t>(size - done, fileFrames - frame);
    std::memcpy(out + done * kFrameBytes,
                self->samples_.data() + frame * kFrameBytes, run * kFrameBytes);
    done += run;
    frame = (frame + run) % fileFrames;
  }
  self->read_ += size;
  self->readInAll_ += size;
  return static_cast<snd_pcm_sframes_t>(size);
}

int ClockedPcm::Close(snd_pcm_ioplug_t* io) {
  delete Of(io);
  return 0;
}

int ClockedPcm::PollDescriptors(snd_pcm_ioplug_t* io, pollfd* pfd,
                                unsigned space) {
  if (space < 1) return -EINVAL;
  const ClockedPcm* self = Of(io);
  self->ArmTimer();
  pfd[0].fd = self->timer_;
  pfd[0].events = POLLIN;
  pfd[0].revents = 0;
  return 1;
}

// Ready when a period waits (or the reader has overrun, which its read
// then finds); otherwise the timer is armed again for when one will.
int ClockedPcm::PollRevents(snd_pcm_ioplug_t* io, pollfd* pfd, unsigned nfds,
                            unsigned short* revents) {
  const ClockedPcm* self = Of(io);
  uint64_t expirations = 0;
  if (nfds >= 1 && (pfd[0].revents & POLLIN))
    (void)!read(self->timer_, &expirations, sizeof expirations);
  *revents = 0;
  if (self->running_ && self->Waiting() >= io->period_size) {
    *revents = POLLIN;
  } else {
    self->ArmTimer();
  }
  return 0;
}

// What a capture device reports as its delay: the frames waiting.
int ClockedPcm::Delay(snd_pcm_ioplug_t* io, snd_pcm_sframes_t* delay) {
  *delay = static_cast<snd_pcm_sframes_t>(Of(io)->Waiting());
  return 0;
}

// "50,300" into {50, 300}.
bool ParseTimes(const char* text, std::vector<uint64_t>* ms) {
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(item.c_str(), &end, 10);
    if (item.empty() || *end != '\0' || value > 60000) return false;
    ms->push_back(value);
  }
  return !ms->empty();
}

int ParseOption(snd_config_t* n, const char* id, Options* options) {
  const char* text = nullptr;
  long integer = 0;
  if (std::strcmp(id, "infile") == 0) {
    if (snd_config_get_string(n, &text) < 0) return -EINVAL;
    options->infile = text;
  } else if (std::strcmp(id, "whole_periods") == 0) {
    const int on = snd_config_get_bool(n);
    if (on < 0) return -EINVAL;
    options->wholePeriods = on != 0;
  } else if (std::strcmp(id, "late_ms") == 0) {
    if (snd_config_get_string(n, &text) < 0 ||
        !ParseTimes(text, &options->lateMs))
      return -EINVAL;
  } else if (std::strcmp(id, "late_every") == 0) {
    if (snd_config_get_integer(n, &integer) < 0 || integer < 0) return -EINVAL;
    options->lateEvery = static_cast<uint64_t>(integer);
  } else {
    SNDERR("kclock: unknown field %s", id);
    return -EINVAL;
  }
  return 0;
}

int ParseOptions(snd_config_t* conf, Options* options) {
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t* n = snd_config_iterator_entry(i);
    const char* id = nullptr;
    if (snd_config_get_id(n, &id) < 0) continue;
    if (std::strcmp(id, "comment") == 0 || std::strcmp(id, "type") == 0 ||
        std::strcmp(id, "hint") == 0)
      continue;
    const int err = ParseOption(n, id, options);
    if (err < 0) return err;
  }
  return options->infile.empty() ? -EINVAL : 0;
}

}  // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(kclock) {
  (void)root;
  Options options;
  int err = ParseOptions(conf, &options);
  if (err < 0) return err;
  std::ifstream file(options.infile, std::ios::binary);
  std::string samples((std::istreambuf_iterator<char>(file)),
                      std::istreambuf_iterator<char>());
  if (!file.good() && !file.eof()) return -EIO;
  if (samples.size() < kFrameBytes) return -EINVAL;
  auto pcm =
      std::make_unique<ClockedPcm>(std::move(options), std::move(samples));
  err = pcm->Create(name, stream, mode);
  if (err < 0) {
    // Past the creation the PCM's close frees the plugin.
    if (pcm->Pcm()) snd_pcm_close(pcm.release()->Pcm());
    return err;
  }
  *pcmp = pcm.release()->Pcm();
  return 0;
}

SND_PCM_PLUGIN_SYMBOL(kclock)

}  // extern "C"
