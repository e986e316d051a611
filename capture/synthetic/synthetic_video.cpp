#include "synthetic/synthetic_video.h"

#include <algorithm>
#include <cmath>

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
constexpr uint64_t kCatchUpNs = 250000000;  // 250 ms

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
    delivery_.ForgetLast();  // the kept frame no longer matches the format
  format_ = f;
  return true;
}

VideoFormat SyntheticVideo::GetFormat() {
  port::MutexLock lock(mutex_);
  return format_;
}

void SyntheticVideo::SetCallback(VideoFrameCallback cb, void* user) {
  delivery_.SetCallback(cb, user);
}

bool SyntheticVideo::Start() {
  if (config_.failStart) return false;
  return worker_.Start([this]() -> std::function<void()> {
    VideoFormat f;
    size_t bytes;
    {
      port::MutexLock lock(mutex_);
      bytes =
          FrameFormat(format_.code, format_.width, format_.height).FrameBytes();
      picture_.assign(bytes, 0);
      delivery_.ForgetLast();  // no frame since the start
      f = format_;
    }
    // The virtual line waits for each callback itself: there the thread
    // that paces the frames also makes the callbacks.
    if (!delivery_.Start(f.duration, bytes, line_ != nullptr)) return nullptr;
    const uint64_t start = PacedWorker::NowNs();
    return [this, f, start] { Run(f, start); };
  });
}

bool SyntheticVideo::Stop() {
  const bool wasStarted = worker_.Running();
  worker_.Stop();
  delivery_.Stop();
  return wasStarted;
}

bool SyntheticVideo::IsStarted() { return worker_.Running(); }

bool SyntheticVideo::Shutdown() {
  const bool paced = worker_.Stop();
  return delivery_.Stop() && paced;
}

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
  {
    port::MutexLock lock(mutex_);
    fmt = FrameFormat(format_.code, format_.width, format_.height);
  }
  // The frame the callback got last; one of another format (set since)
  // is no picture of this one.
  std::vector<uint8_t> frame;
  int stride = 0;
  if (!delivery_.LastDelivered(&frame, &stride) ||
      frame.size() != fmt.FrameBytes())
    return false;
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
  size_t nextGap = 0;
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
    generator.Render(static_cast<uint32_t>(k), flash, picture_.data());
    if (!clock.Wait(deadline)) break;
    delivery_.Deliver(picture_.data(), picture_.size(), format.width,
                      clock.CaptureNs(deadline));
    if (nextGap < config_.gaps.size() && config_.gaps[nextGap].first == k)
      k += config_.gaps[nextGap++].second;  // a simulated loss
    ++k;
    if (!clock.IsVirtual()) {
      // The callbacks run on the delivery's own thread, so only this thread
      // itself can fall behind (a busy machine): by up to a quarter of a
      // second it catches up, as a device's buffers would let it; further
      // behind it loses the frames it missed, which leaves a gap in the
      // capture times.
      const uint64_t now = PacedWorker::NowNs();
      if (now > due(k) + kCatchUpNs)
        k = static_cast<uint64_t>(static_cast<double>(now - origin) / period) +
            1;
    }
    clock.Delivered(due(k));
  }
}

}  // namespace vqs
