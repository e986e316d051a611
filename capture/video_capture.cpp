#include "video_capture.h"

#include <algorithm>
#include <cmath>

#include "jpeg_writer.h"
#include "pattern_generator.h"
#include "pixel_format.h"

namespace vqs {

namespace {

constexpr int kMaxWidth = 4096;
constexpr int kMaxHeight = 2160;
constexpr uint64_t kSecond = 1000000000ull;

}  // namespace

VideoCapture::VideoCapture(int deviceIndex, VideoDeviceConfig config)
    : deviceIndex_(deviceIndex), config_(std::move(config)) {}

VideoCapture::~VideoCapture() { worker_.Stop(); }

bool VideoCapture::TestFormat(const VideoFormat& f) const {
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

bool VideoCapture::SetFormat(const VideoFormat& f) {
  if (!TestFormat(f)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (worker_.Running()) return false;
  if (f.code != format_.code || f.width != format_.width || f.height != format_.height)
    lastBuffer_ = -1;  // the kept frame no longer matches the format
  format_ = f;
  return true;
}

VideoFormat VideoCapture::GetFormat() {
  std::lock_guard<std::mutex> lock(mutex_);
  return format_;
}

void VideoCapture::SetCallback(VideoFrameCallback cb, void* user) { callback_.Set(cb, user); }

bool VideoCapture::Start() {
  if (config_.failStart) return false;
  return worker_.Start([this]() -> std::function<void()> {
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t bytes = FrameFormat(format_.code, format_.width, format_.height).FrameBytes();
    for (auto& b : buffers_) b.assign(bytes, 0);
    lastBuffer_ = -1;
    const VideoFormat f = format_;
    const uint64_t start = PacedWorker::NowNs();
    return [this, f, start] { Run(f, start); };
  });
}

bool VideoCapture::Stop() {
  const bool wasStarted = worker_.Running();
  worker_.Stop();
  return wasStarted;
}

bool VideoCapture::IsStarted() { return worker_.Running(); }

bool VideoCapture::Shutdown() { return worker_.Stop(); }

bool VideoCapture::Snapshot(const std::string& path, int quality) {
  if (config_.failSnapshot) return false;
  FrameFormat fmt;
  std::vector<uint8_t> frame;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (lastBuffer_ < 0) return false;
    fmt = FrameFormat(format_.code, format_.width, format_.height);
    frame = buffers_[lastBuffer_];
  }
  return WriteJpegFile(fmt, frame.data(), fmt.NativeBottomUp(), quality, path);
}

void VideoCapture::Run(VideoFormat format, uint64_t startNs) {
  PatternGenerator generator(format.code, format.width, format.height);
  // A device clock that runs fast by driftPpm delivers its nominal frames
  // that much sooner.
  const double period = format.duration * 100.0 / (1.0 + config_.driftPpm * 1e-6);
  uint64_t slot = 0;      // deadline number since the start
  uint32_t sequence = 0;  // frames delivered: the burnt-in counter
  uint64_t previous = startNs - static_cast<uint64_t>(period);
  int writing = 0;
  for (;;) {
    const uint64_t deadline = startNs + static_cast<uint64_t>(std::llround(slot * period));
    // The first frame at or after each whole second flashes.
    const bool flash = deadline / kSecond != previous / kSecond;
    generator.Render(sequence, flash, buffers_[writing].data());
    if (!worker_.WaitUntil(deadline)) break;
    // Kept for snapshots before the callback runs: a callback that stops
    // the capture and sets another format must find this frame already
    // kept, so that the new format drops it.
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lastBuffer_ = writing;
    }
    void* user;
    if (VideoFrameCallback cb = callback_.Get(&user))
      cb(buffers_[writing].data(), format.width, user);
    writing ^= 1;
    previous = deadline;
    ++sequence;
    ++slot;
    // A callback that fell more than a frame behind loses the frames it
    // missed instead of receiving a burst.
    const uint64_t now = PacedWorker::NowNs();
    const uint64_t next = startNs + static_cast<uint64_t>(std::llround(slot * period));
    if (now > next + static_cast<uint64_t>(period)) {
      slot = static_cast<uint64_t>((now - startNs) / period) + 1;
    }
  }
}

}  // namespace vqs
