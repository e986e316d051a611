/*
 * Captures video from a V4L2 node through memory-mapped buffers and exposes the node's picture
 * controls. Start gives the worker a lambda that runs Prepare, which negotiates the format,
 * configures the FrameReader and maps and queues the buffers. The lambda then returns Run as the
 * loop: Run polls the node, TakeBuffer dequeues a buffer, counts lost frames, reads and delivers
 * it and queues it back, and Release undoes Prepare when the loop ends. mutex_ guards the chosen
 * format, the cached driver choice and the snapshot format. Each start's Stream lives in the
 * loop's function.
 */
#include "v4l2/v4l2_capture.h"

#include <linux/videodev2.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>

#include "port/log.h"
#include "render/jpeg_writer.h"
#include "v4l2/frame_reader.h"
#include "v4l2/usb_filter.h"

namespace vqs {

namespace {

// A stop is seen within this; the thread sleeps in poll otherwise.
constexpr int kPollSliceMs = 50;
// Buffers asked of the driver; it may grant fewer, and Prepare accepts any count of two or more.
constexpr uint32_t kBufferCount = 4;

// The V4L2 control behind each picture control, and the control that
// switches it to automatic (0: none).
struct ControlMap {
  int property;
  uint32_t id;
  uint32_t autoId;
};
// AmpProperties reports properties in this order.
const ControlMap kControls[] = {
    {kVQSAmpBrightness, V4L2_CID_BRIGHTNESS, V4L2_CID_AUTOBRIGHTNESS},
    {kVQSAmpContrast, V4L2_CID_CONTRAST, 0},
    {kVQSAmpHue, V4L2_CID_HUE, V4L2_CID_HUE_AUTO},
    {kVQSAmpSaturation, V4L2_CID_SATURATION, 0},
    {kVQSAmpSharpness, V4L2_CID_SHARPNESS, 0},
    {kVQSAmpGamma, V4L2_CID_GAMMA, 0},
    {kVQSAmpWhiteBalance, V4L2_CID_WHITE_BALANCE_TEMPERATURE,
     V4L2_CID_AUTO_WHITE_BALANCE},
    {kVQSAmpBacklightCompensation, V4L2_CID_BACKLIGHT_COMPENSATION, 0},
    {kVQSAmpGain, V4L2_CID_GAIN, V4L2_CID_AUTOGAIN},
};

// Null for a property with no V4L2 control, which GetAmp and SetAmp then refuse.
const ControlMap* MapOf(int property) {
  for (const ControlMap& m : kControls) {
    if (m.property == property) return &m;
  }
  return nullptr;
}

// The control's description when the device has it in a usable state.
bool QueryControl(int fd, uint32_t id, v4l2_queryctrl* q) {
  std::memset(q, 0, sizeof *q);
  q->id = id;
  // Menus and other control types count as absent, since only integer and boolean values are read
  // and written.
  return v4l2::Ioctl(fd, VIDIOC_QUERYCTRL, q) == 0 &&
         !(q->flags & V4L2_CTRL_FLAG_DISABLED) &&
         (q->type == V4L2_CTRL_TYPE_INTEGER ||
          q->type == V4L2_CTRL_TYPE_BOOLEAN);
}

// Whether the device switches the picture control to automatic.
bool HasAuto(int fd, const ControlMap& m) {
  v4l2_queryctrl q;
  // An autoId of 0 means there is no automatic switch, and the driver is not asked.
  return m.autoId && QueryControl(fd, m.autoId, &q);
}

bool GetControl(int fd, uint32_t id, int* value) {
  v4l2_control c{id, 0};
  if (v4l2::Ioctl(fd, VIDIOC_G_CTRL, &c) != 0) return false;
  *value = c.value;
  return true;
}

bool SetControl(int fd, uint32_t id, int value) {
  v4l2_control c{id, value};
  return v4l2::Ioctl(fd, VIDIOC_S_CTRL, &c) == 0;
}

// EAGAIN and EINTR are transient; any other errno is taken as the device being gone.
bool IsGone(int error) { return error != EAGAIN && error != EINTR; }

}  // namespace

// Per-start state, made for each Start, so a restart never sees the last session's buffers,
// sequence numbers or stamps.
struct V4l2Capture::Stream {
  int fd = -1;
  VideoFormat format;
  v4l2::FrameReader reader;
  std::vector<Buffer> buffers;
  bool streaming = false;
  bool haveSequence = false;
  uint32_t lastSequence = 0;
  bool monotonic = false;  // the driver stamps buffers on CLOCK_MONOTONIC
  // Stamp of the previous buffer, used when sequence numbers stop advancing.
  uint64_t lastStampNs = 0;
  // Expected frame spacing in ns, from the format's duration.
  double intervalNs = 0;
};

std::shared_ptr<V4l2Capture> V4l2Capture::Open(const v4l2::DeviceInfo& device) {
  // The node stays open for the object's lifetime, and each Stream borrows its descriptor.
  v4l2::NodeFd fd = v4l2::OpenNode(device.node);
  if (!fd) {
    port::LogInfo("V4L2: cannot open %s: %s\n", device.node.c_str(),
                  strerror(errno));
    return nullptr;
  }
  v4l2_capability cap;
  std::memset(&cap, 0, sizeof cap);
  // A node that does not answer VIDIOC_QUERYCAP is not opened as a capture.
  if (v4l2::Ioctl(fd.get(), VIDIOC_QUERYCAP, &cap) != 0) return nullptr;
  return std::shared_ptr<V4l2Capture>(new V4l2Capture(device, std::move(fd)));
}

V4l2Capture::V4l2Capture(v4l2::DeviceInfo device, v4l2::NodeFd fd)
    : device_(std::move(device)), fd_(std::move(fd)) {
  port::MutexLock lock(mutex_);
  formats_.Load(fd_.get());
}

V4l2Capture::~V4l2Capture() { worker_.Stop(); }

bool V4l2Capture::TestFormat(const VideoFormat& f) {
  port::MutexLock lock(mutex_);
  v4l2::Choice c;
  return formats_.Find(fd_.get(), f, &c);
}

bool V4l2Capture::SetFormat(const VideoFormat& f) {
  port::MutexLock lock(mutex_);
  v4l2::Choice c;
  // The format is fixed while capture runs; a change applies from the next Start.
  if (worker_.Running() || !formats_.Find(fd_.get(), f, &c)) return false;
  if (!(f == format_)) delivery_.ForgetLast();  // the kept frame no longer fits
  format_ = f;
  // The driver choice is cached so that Prepare need not search again.
  choice_ = c;
  haveChoice_ = true;
  return true;
}

VideoFormat V4l2Capture::GetFormat() {
  port::MutexLock lock(mutex_);
  return format_;
}

std::vector<VideoFormat> V4l2Capture::FormatChoices() {
  port::MutexLock lock(mutex_);
  return formats_.Choices(fd_.get());
}

void V4l2Capture::SetCallback(VideoFrameCallback cb, void* user) {
  delivery_.SetCallback(cb, user);
}

bool V4l2Capture::Start() {
  return worker_.Start([this]() -> std::function<void()> {
    // Made once no earlier thread of this device is left.
    std::shared_ptr<Stream> stream = std::make_shared<Stream>();
    if (!Prepare(stream.get())) return nullptr;
    const FrameFormat& f = stream->reader.format();
    {
      port::MutexLock lock(mutex_);
      // Kept for Snapshot, which reads it under the lock while capture may be running.
      snapshotFormat_ = f;
    }
    // If delivery cannot start, the buffers are released here, since Run will never do it.
    if (!delivery_.Start(stream->format.duration, f.FrameBytes(), false)) {
      Release(stream.get());
      return nullptr;
    }
    // The Stream is shared into the loop, which keeps it alive for as long as Run needs it.
    return [this, stream] { Run(stream); };
  });
}

bool V4l2Capture::Prepare(Stream* s) {
  v4l2::Choice choice;
  {
    port::MutexLock lock(mutex_);
    // A choice cached by SetFormat is reused; otherwise the current format is looked up and the
    // result cached.
    if (!haveChoice_ && !formats_.Find(fd_.get(), format_, &choice_)) {
      port::LogInfo("V4L2: %s does not offer the format set\n",
                    device_.node.c_str());
      return false;
    }
    haveChoice_ = true;
    s->fd = fd_.get();
    s->format = format_;
    choice = choice_;
  }
  delivery_.ForgetLast();  // no frame since the start
  v4l2_format fmt;
  std::memset(&fmt, 0, sizeof fmt);
  fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  fmt.fmt.pix.width = static_cast<uint32_t>(s->format.width);
  fmt.fmt.pix.height = static_cast<uint32_t>(s->format.height);
  fmt.fmt.pix.pixelformat = choice.pixelFormat;
  fmt.fmt.pix.field = V4L2_FIELD_NONE;
  // A driver may adjust the request to what it supports; any change in size or pixel format counts
  // as a refusal.
  if (v4l2::Ioctl(s->fd, VIDIOC_S_FMT, &fmt) != 0 ||
      fmt.fmt.pix.width != static_cast<uint32_t>(s->format.width) ||
      fmt.fmt.pix.height != static_cast<uint32_t>(s->format.height) ||
      fmt.fmt.pix.pixelformat != choice.pixelFormat) {
    port::LogInfo("V4L2: %s refused the format\n", device_.node.c_str());
    return false;
  }
  // The bytesperline from VIDIOC_S_FMT decides whether frames are handed over in place or copied.
  if (!s->reader.Configure(s->format, choice.pixelFormat,
                           fmt.fmt.pix.bytesperline, choice.decode))
    return false;
  v4l2_streamparm parm;
  std::memset(&parm, 0, sizeof parm);
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  parm.parm.capture.timeperframe.numerator = choice.numerator;
  parm.parm.capture.timeperframe.denominator = choice.denominator;
  // Not every driver sets a rate; it then runs at its own.
  if (choice.denominator) v4l2::Ioctl(s->fd, VIDIOC_S_PARM, &parm);
  // duration counts 100 ns units: 333333 gives about 33.3 ms, used to judge lost frames by time
  // stamps.
  s->intervalNs = s->format.duration * 100.0;

  v4l2_requestbuffers req;
  std::memset(&req, 0, sizeof req);
  req.count = kBufferCount;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  // At least two buffers are required.
  if (v4l2::Ioctl(s->fd, VIDIOC_REQBUFS, &req) != 0 || req.count < 2) {
    port::LogInfo("V4L2: %s gives no buffers\n", device_.node.c_str());
    Release(s);
    return false;
  }
  const v4l2::System& sys = v4l2::Sys();
  // Each buffer is queried, mapped and queued; a failure stops the loop, and the size check below
  // catches it.
  for (uint32_t i = 0; i < req.count; ++i) {
    v4l2_buffer b;
    std::memset(&b, 0, sizeof b);
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    b.index = i;
    if (v4l2::Ioctl(s->fd, VIDIOC_QUERYBUF, &b) != 0) break;
    void* data = sys.mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED,
                          s->fd, static_cast<off_t>(b.m.offset));
    if (data == MAP_FAILED) break;
    // Recorded before VIDIOC_QBUF, so Release unmaps it even when queuing fails.
    s->buffers.push_back({data, b.length});
    if (v4l2::Ioctl(s->fd, VIDIOC_QBUF, &b) != 0) break;
  }
  v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // If any buffer is short of the granted count, or VIDIOC_STREAMON is refused, every buffer
  // mapped so far is released.
  if (s->buffers.size() != req.count ||
      v4l2::Ioctl(s->fd, VIDIOC_STREAMON, &type) != 0) {
    port::LogInfo("V4L2: %s does not stream\n", device_.node.c_str());
    Release(s);
    return false;
  }
  s->streaming = true;
  return true;
}

void V4l2Capture::Release(Stream* s) {
  // VIDIOC_STREAMOFF goes first, taking all buffers back from the driver, before they are
  // unmapped.
  if (s->streaming) {
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    v4l2::Ioctl(s->fd, VIDIOC_STREAMOFF, &type);
    s->streaming = false;
  }
  for (const Buffer& b : s->buffers) v4l2::Sys().munmap(b.data, b.length);
  s->buffers.clear();
  v4l2_requestbuffers req;
  std::memset(&req, 0, sizeof req);
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  v4l2::Ioctl(s->fd, VIDIOC_REQBUFS, &req);  // frees the driver's buffers
}

void V4l2Capture::Run(std::shared_ptr<Stream> s) {
  const v4l2::System& sys = v4l2::Sys();
  bool gone = false;
  while (!gone && !worker_.StopRequested()) {
    pollfd p{s->fd, POLLIN, 0};
    const int r = sys.poll(&p, 1, kPollSliceMs);
    if (r < 0) {
      // A signal interrupting poll is retried; any other poll error ends capture as a lost device.
      gone = errno != EINTR;
    } else if (r > 0) {
      // An error, a hang-up or an invalid descriptor means the node is gone.
      if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
        gone = true;
      else if (p.revents & POLLIN)
        gone = !TakeBuffer(s.get());
    }
  }
  // Runs on every exit, whether the loop was stopped or the device is gone.
  Release(s.get());
  // A requested stop ends quietly; only a lost device is logged and ends delivery.
  if (!gone) return;
  port::LogInfo("V4L2: %s is gone\n", device_.node.c_str());
  // Stopped before the last call, so the callback already reads the
  // capture as stopped; a later Stop or Start from elsewhere joins this
  // thread.
  worker_.Stop();
  delivery_.End();
}

bool V4l2Capture::TakeBuffer(Stream* s) {
  v4l2_buffer b;
  std::memset(&b, 0, sizeof b);
  b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  b.memory = V4L2_MEMORY_MMAP;
  // A transient error keeps the loop running with nothing to deliver.
  if (v4l2::Ioctl(s->fd, VIDIOC_DQBUF, &b) != 0) return !IsGone(errno);
  if (b.index >= s->buffers.size())
    return true;  // not ours to read or give back
  // Frames the driver numbered but never filled; a driver that numbers
  // none is judged by its monotonic time stamps instead.
  const uint64_t stamp =
      static_cast<uint64_t>(b.timestamp.tv_sec) * 1000000000ull +
      static_cast<uint64_t>(b.timestamp.tv_usec) * 1000ull;
  // Re-read for every buffer, since the flag comes with each one.
  s->monotonic = (b.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) ==
                 V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
  // A sequence gap counts the numbers skipped; e.g. last 10, now 13 adds 2.
  if (s->haveSequence && b.sequence > s->lastSequence + 1) {
    lost_ += static_cast<int>(b.sequence - s->lastSequence - 1);
  } else if (s->haveSequence && b.sequence == s->lastSequence && s->monotonic &&
             stamp > s->lastStampNs && s->intervalNs > 0) {
    // The stamp gap over the interval gives frames; e.g. 100 ms at 33.3 ms is 3.0, and (3.0 - 0.5)
    // truncates to 2 lost; one interval alone stays under 1.5 and counts none.
    const double frames =
        static_cast<double>(stamp - s->lastStampNs) / s->intervalNs;
    if (frames > 1.5) lost_ += static_cast<int>(frames - 0.5);
  }
  // The first buffer after a start only sets the baseline.
  s->haveSequence = true;
  s->lastSequence = b.sequence;
  s->lastStampNs = stamp;
  const Buffer& buffer = s->buffers[b.index];
  // The driver's count is believed only within the buffer.
  const bool whole =
      !(b.flags & V4L2_BUF_FLAG_ERROR) && b.bytesused <= buffer.length;
  const uint8_t* frame = nullptr;
  int stride = 0;
  // A flagged or refused buffer is not delivered but is still given back to the driver below.
  if (whole && s->reader.Read(static_cast<const uint8_t*>(buffer.data),
                              b.bytesused, &frame, &stride))
    Deliver(s, frame, stride, s->monotonic ? stamp : 0);
  // The buffer is queued back whatever happened; only a non-transient VIDIOC_QBUF error ends the
  // loop.
  return v4l2::Ioctl(s->fd, VIDIOC_QBUF, &b) == 0 || !IsGone(errno);
}

void V4l2Capture::Deliver(Stream* s, const uint8_t* frame, int stride,
                          uint64_t capturedNs) {
  // Handed over with the driver's line pitch: a frame of the format as
  // wide as the stride has the same bytes.
  const FrameFormat& f = s->reader.format();
  delivery_.Deliver(frame,
                    FrameFormat(f.code(), stride, f.height()).FrameBytes(),
                    stride, capturedNs);
}

bool V4l2Capture::Stop() {
  // Reports whether capture was running before this stop.
  const bool wasStarted = worker_.Running();
  worker_.Stop();
  delivery_.Stop();
  return wasStarted;
}

bool V4l2Capture::IsStarted() { return worker_.Running(); }

bool V4l2Capture::Shutdown() {
  // Both are stopped; the result is true only when both report true.
  const bool read = worker_.Stop();
  return delivery_.Stop() && read;
}

bool V4l2Capture::Snapshot(const std::string& path, int quality) {
  // Quality outside 1..100 is refused before any work is done.
  if (quality < 1 || quality > 100) return false;
  FrameFormat fmt;
  {
    port::MutexLock lock(mutex_);
    fmt = snapshotFormat_;
  }
  // The frame the callback got last, with the driver's line pitch; one of
  // another format (set since) is no picture of this one.
  std::vector<uint8_t> delivered, frame;
  int stride = 0;
  // A stride narrower than the width could not hold a row.
  if (!delivery_.LastDelivered(&delivered, &stride) || stride < fmt.width() ||
      delivered.size() !=
          FrameFormat(fmt.code(), stride, fmt.height()).FrameBytes())
    return false;
  // Packed to stride = width before writing.
  v4l2::FrameReader::Pack(fmt, delivered.data(), stride, &frame);
  return WriteJpegFile(fmt, frame.data(), fmt.NativeBottomUp(), quality, path);
}

std::vector<int> V4l2Capture::AmpProperties() {
  port::MutexLock lock(mutex_);
  std::vector<int> out;
  for (const ControlMap& m : kControls) {
    v4l2_queryctrl q;
    // Only controls the device reports as enabled integers or booleans are listed.
    if (QueryControl(fd_.get(), m.id, &q)) out.push_back(m.property);
  }
  return out;
}

bool V4l2Capture::GetAmp(int property, AmpValue* out) {
  const ControlMap* m = MapOf(property);
  if (!m) return false;
  port::MutexLock lock(mutex_);
  v4l2_queryctrl q;
  int value = 0;
  if (!QueryControl(fd_.get(), m->id, &q) ||
      !GetControl(fd_.get(), m->id, &value))
    return false;
  out->minimum = q.minimum;
  out->maximum = q.maximum;
  // A step of 0 is reported as 1.
  out->step = q.step > 0 ? q.step : 1;
  out->defaultValue = q.default_value;
  out->value = value;
  int automatic = 0;
  out->canAuto = HasAuto(fd_.get(), *m);
  // flags: 1 when the automatic mode is on, 2 otherwise, whether it is off or absent.
  out->flags =
      out->canAuto && GetControl(fd_.get(), m->autoId, &automatic) && automatic
          ? 1
          : 2;
  return true;
}

bool V4l2Capture::SetAmp(int property, int value, int flags) {
  const ControlMap* m = MapOf(property);
  // flags 1 asks for automatic, 2 for manual with value; any other is refused.
  if (!m || (flags != 1 && flags != 2)) return false;
  port::MutexLock lock(mutex_);
  v4l2_queryctrl q;
  if (!QueryControl(fd_.get(), m->id, &q)) return false;
  const bool canAuto = HasAuto(fd_.get(), *m);
  // Automatic ignores value and needs the device's own switch.
  if (flags == 1) return canAuto && SetControl(fd_.get(), m->autoId, 1);
  // A manual value must lie in the control's reported range.
  if (value < q.minimum || value > q.maximum) return false;
  // Manual: the automatic mode off first, or the driver refuses the value.
  if (canAuto && !SetControl(fd_.get(), m->autoId, 0)) return false;
  return SetControl(fd_.get(), m->id, value);
}

VQP_PROPERTY_HANDLE V4l2Capture::OpenPropertyHandle() {
  // Found from the device path; null for a path that is not a USB one.
  return v4l2::OpenUsbPropertyHandle(device_.path);
}

}  // namespace vqs
