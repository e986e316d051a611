#include "synthetic/synthetic_video.h"

#include <algorithm>
#include <cmath>

#include "capture_time.h"
#include "property_bridge.h"
#include "render/jpeg_writer.h"
#include "render/pixel_format.h"
#include "synthetic/pattern_generator.h"
#include "synthetic/stream_clock.h"

namespace vqs {

namespace {

constexpr int kMaxWidth = 4096;
constexpr int kMaxHeight = 2160;
constexpr int64_t kSecond = 1000000000;

}  // namespace

SyntheticVideo::SyntheticVideo(VideoDeviceConfig config,
                               std::shared_ptr<PictureControls> controls,
                               std::shared_ptr<VirtualClock> line)
    : config_(std::move(config)),
      controls_(std::move(controls)),
      line_(std::move(line)) {}

SyntheticVideo::~SyntheticVideo() { worker_.Stop(); }

bool SyntheticVideo::TestFormat(const VideoFormat& f) {
  if (!IsValidColorCode(f.code) || f.duration <= 0) return false;
  if (f.width < 2 || f.height < 2 || (f.width & 1) || (f.height & 1) ||
      f.width > kMaxWidth || f.height > kMaxHeight)
    return false;
  if (std::find(config_.formats.begin(), config_.formats.end(), f.code) ==
      config_.formats.end())
    return false;
  if (!config_.sizes.empty() &&
      std::find(config_.sizes.begin(), config_.sizes.end(),
                std::make_pair(f.width, f.height)) == config_.sizes.end())
    return false;
  return true;
}

bool SyntheticVideo::SetFormat(const VideoFormat& f) {
  if (!TestFormat(f)) return false;
  port::MutexLock lock(mutex_);
  if (worker_.Running()) return false;
  if (f.code != format_.code || f.width != format_.width ||
      f.height != format_.height)
    lastBuffer_ = -1;  // the kept frame no longer matches the format
  format_ = f;
  return true;
}

VideoFormat SyntheticVideo::GetFormat() {
  port::MutexLock lock(mutex_);
  return format_;
}

void SyntheticVideo::SetCallback(VideoFrameCallback cb, void* user) {
  callback_.Set(cb, user);
}

bool SyntheticVideo::Start() {
  if (config_.failStart) return false;
  return worker_.Start([this]() -> std::function<void()> {
    port::MutexLock lock(mutex_);
    const size_t bytes =
        FrameFormat(format_.code, format_.width, format_.height).FrameBytes();
    for (auto& b : buffers_) b.assign(bytes, 0);
    lastBuffer_ = -1;
    const VideoFormat f = format_;
    const uint64_t start = PacedWorker::NowNs();
    return [this, f, start] { Run(f, start); };
  });
}

bool SyntheticVideo::Stop() {
  const bool wasStarted = worker_.Running();
  worker_.Stop();
  return wasStarted;
}

bool SyntheticVideo::IsStarted() { return worker_.Running(); }

bool SyntheticVideo::Shutdown() { return worker_.Stop(); }

std::vector<VideoFormat> SyntheticVideo::FormatChoices() {
  // The sizes the simulation lists, or the usual ones of capture cards.
  std::vector<std::pair<int, int>> sizes = config_.sizes;
  if (sizes.empty())
    sizes = {{640, 480}, {1280, 720}, {1920, 1080}, {3840, 2160}};
  static const int kDurations[] = {333333, 400000, 166666};
  std::vector<VideoFormat> out;
  for (int code : config_.formats) {
    for (const auto& size : sizes) {
      for (int duration : kDurations) {
        const VideoFormat f{code, size.first, size.second, duration};
        if (TestFormat(f)) out.push_back(f);
      }
    }
  }
  return out;
}

std::vector<int> SyntheticVideo::AmpProperties() {
  return {kVQSAmpBrightness, kVQSAmpContrast, kVQSAmpHue, kVQSAmpSaturation};
}

bool SyntheticVideo::GetAmp(int property, AmpValue* out) {
  return controls_->Get(property, out);
}

bool SyntheticVideo::SetAmp(int property, int value, int flags) {
  return controls_->Set(property, value, flags);
}

VQP_PROPERTY_HANDLE SyntheticVideo::OpenPropertyHandle() {
  return OpenDevicePropertyHandle(config_);
}

bool SyntheticVideo::Snapshot(const std::string& path, int quality) {
  if (config_.failSnapshot || quality < 1 || quality > 100) return false;
  FrameFormat fmt;
  std::vector<uint8_t> frame;
  {
    port::MutexLock lock(mutex_);
    if (lastBuffer_ < 0) return false;
    fmt = FrameFormat(format_.code, format_.width, format_.height);
    frame = buffers_[lastBuffer_];
  }
  return WriteJpegFile(fmt, frame.data(), fmt.NativeBottomUp(), quality, path);
}

void SyntheticVideo::Run(VideoFormat format, uint64_t startNs) {
  PatternGenerator generator(format.code, format.width, format.height);
  StreamClock clock(&worker_, line_);
  // A device clock that runs fast by driftPpm delivers its nominal frames
  // that much sooner.
  const double period =
      format.duration * 100.0 / (1.0 + config_.driftPpm * 1e-6);
  // Frame k of the run is due at origin + (first + k) periods: from the
  // start on the real clock; on a virtual line at whole periods of the line
  // from where it stands, so a rate that divides a second flashes on it.
  uint64_t origin = startNs, first = 0;
  auto due = [&](uint64_t k) {
    return origin + static_cast<uint64_t>(
                        std::llround(static_cast<double>(first + k) * period));
  };
  if (clock.IsVirtual()) {
    clock.Join([&](uint64_t now) {
      origin = 0;
      first =
          static_cast<uint64_t>(std::ceil(static_cast<double>(now) / period));
      return due(0);
    });
  }
  int writing = 0;
  for (uint64_t k = 0;;) {
    const uint64_t deadline = due(k);
    // The first frame at or after each whole second flashes.
    const int64_t previous =
        static_cast<int64_t>(origin) +
        std::llround((static_cast<double>(first + k) - 1) * period);
    const bool flash =
        previous < 0 ||
        previous / kSecond != static_cast<int64_t>(deadline) / kSecond;
    // The frame number counts frame times since the start: frames the
    // callback was too slow for leave gaps in it, as in the bars' motion.
    int brightness, contrast;
    controls_->Picture(&brightness, &contrast);
    generator.SetPicture(brightness, contrast);
    generator.Render(static_cast<uint32_t>(k), flash, buffers_[writing].data());
    if (!clock.Wait(deadline)) break;
    // Kept for snapshots before the callback runs: a callback that stops
    // the capture and sets another format must find this frame already
    // kept, so that the new format drops it.
    {
      port::MutexLock lock(mutex_);
      lastBuffer_ = writing;
    }
    void* user;
    if (VideoFrameCallback cb = callback_.Get(&user)) {
      const CaptureTimeScope captured(clock.CaptureNs(deadline));
      cb(buffers_[writing].data(), format.width, user);
    }
    writing ^= 1;
    ++k;
    if (!clock.IsVirtual()) {
      // A callback that fell more than a frame behind loses the frames it
      // missed instead of receiving a burst.
      const uint64_t now = PacedWorker::NowNs();
      if (now > due(k) + static_cast<uint64_t>(period))
        k = static_cast<uint64_t>(static_cast<double>(now - origin) / period) +
            1;
    }
    clock.Delivered(due(k));
  }
}

}  // namespace vqs
