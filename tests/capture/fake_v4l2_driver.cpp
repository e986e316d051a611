/*
 * Stands in for the V4L2 system calls: the constructor builds a fake /dev and /sys tree under a
 * root directory and installs a table of Open, Close, Ioctl, Mmap, Munmap and Poll through
 * vqs::v4l2::SetSystemForTesting. AddNode writes the device and sysfs files a node is found by.
 * Each open descriptor gets an Open_ holding its format, buffers, queue and frame deadline. DQBUF
 * serves a frame only while streaming, with a buffer queued and the deadline reached, and fills it
 * with a moving YUYV, NV12 or Motion-JPEG pattern. The fault hooks (gap, short, EAGAIN, stamp,
 * pause, gone) are keyed by the stream's frame count, and all state is guarded by mutex_.
 */
#include "fake_v4l2_driver.h"

#include <poll.h>
#include <sys/mman.h>
#include <turbojpeg.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <thread>

#include "common/test_support.h"

namespace fs = std::filesystem;

namespace fake_v4l2 {

namespace {

// Set by the constructor and cleared by the destructor; the static entry points in the table have
// no object, so they reach the driver through it.
Driver* g_driver = nullptr;

// Rises from 0 to period/2 and falls back. For example, with period 400, t = 450 gives 50 and t =
// 300 gives 100.
int Triangle(int t, int period) {
  t %= period;
  return t < period / 2 ? t : period - t;
}

// Reports failure the way a system call does: errno is set and -1 is returned.
int Fail(int error) {
  errno = error;
  return -1;
}

// Zero-fills the field and copies at most size - 1 bytes, so the text always ends in a NUL. The
// size must be at least 1.
void CopyText(uint8_t* out, size_t size, const std::string& text) {
  std::memset(out, 0, size);
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the memset ends it
  std::memcpy(out, text.data(), std::min(size - 1, text.size()));
}

}  // namespace

// Luma in 30..230 that shifts 4 steps per frame along the diagonal. For example, (0, 0) is 30 at k
// = 0 and 230 at k = 50.
uint8_t PatternY(int x, int y, int k) {
  return static_cast<uint8_t>(30 + Triangle(x + y + 4 * k, 400));
}
// Cb in 100..160; it varies only with x and the frame.
uint8_t PatternU(int x, int y, int k) {
  (void)y;
  return static_cast<uint8_t>(100 + Triangle(x / 2 + 2 * k, 120));
}
// Cr in 90..140; it varies only with y and the frame.
uint8_t PatternV(int x, int y, int k) {
  (void)x;
  return static_cast<uint8_t>(90 + Triangle(y + 3 * k, 100));
}

// State of one open descriptor. The defaults are 640x480 YUYV at two bytes per pixel, so 1280
// bytes per row.
struct Driver::Open_ {
  std::string node;
  uint32_t width = 640, height = 480, pixelFormat = V4L2_PIX_FMT_YUYV;
  uint32_t bytesPerLine = 1280, sizeImage = 640 * 480 * 2;
  std::vector<std::vector<uint8_t>> buffers;
  std::deque<uint32_t> queued;
  bool streaming = false;
  // When the next frame is filled: a camera's frames come at the rate
  // asked for (30 per second unless set), so a reader that falls behind
  // finds them waiting in its queue.
  std::chrono::nanoseconds period{33333333};
  // Set at STREAMON and advanced by one period per served frame. Deadlines therefore stay on a
  // grid from the stream's start rather than from when each frame was taken.
  std::chrono::steady_clock::time_point nextDue;
  // Not reset by STREAMOFF or STREAMON, so a restarted stream goes on counting. Every fault hook
  // matches against this count.
  int k = 0;  // frames of this stream
  uint32_t sequence = 0;
  // Makes an EagainAt frame fail once; the next DQBUF serves it.
  bool eagainDone = false;
};

// Callers hold mutex_. Once k reaches pauseAt_, no frame is ever due again, so both DQBUF and Poll
// stall; a negative pauseAt_ never pauses.
bool Driver::Due(const Open_& o) const {
  if (pauseAt_ >= 0 && o.k >= pauseAt_) return false;
  return std::chrono::steady_clock::now() >= o.nextDue;
}

Driver::Driver(const std::string& root) : root_(root) {
  fs::create_directories(root_ + "/dev");
  fs::create_directories(root_ + "/sys/class/video4linux");
  table_ = {Open,   Close, Ioctl,          Mmap,
            Munmap, Poll,  root_ + "/dev", root_ + "/sys"};
  g_driver = this;
  vqs::v4l2::SetSystemForTesting(&table_);
}

Driver::~Driver() {
  vqs::v4l2::SetSystemForTesting(nullptr);
  g_driver = nullptr;
}

// Replaces any node of the same name. A node with an empty port gets no device link. A PCI node
// gets vendor and device files with a 0x prefix. A USB node gets idVendor and idProduct on the
// port directory and a "port:1.N" interface directory holding bInterfaceNumber in two hex digits.
void Driver::AddNode(const Node& node) {
  std::lock_guard<std::mutex> lock(mutex_);
  nodes_[node.name] = node;
  gone_ = false;  // a device plugged in: the one that went is gone for good
  testing_support::WriteFile(root_ + "/dev/" + node.name, "");
  const fs::path cls = fs::path(root_) / "sys/class/video4linux" / node.name;
  fs::create_directories(cls);
  testing_support::WriteFile((cls / "index").string(),
                             std::to_string(node.index) + "\n");
  if (node.port.empty()) return;
  fs::path device;
  if (node.pci) {
    device = fs::path(root_) / "sys/devices/pci0000:00" / node.port;
    fs::create_directories(device);
    testing_support::WriteFile((device / "vendor").string(),
                               "0x" + node.vendor + "\n");
    testing_support::WriteFile((device / "device").string(),
                               "0x" + node.product + "\n");
  } else {
    const fs::path usb =
        fs::path(root_) / "sys/devices/pci0000:00/usb1" / node.port;
    device = usb / (node.port + ":1." + std::to_string(node.interfaceNumber));
    fs::create_directories(device);
    testing_support::WriteFile((usb / "idVendor").string(), node.vendor + "\n");
    testing_support::WriteFile((usb / "idProduct").string(),
                               node.product + "\n");
    char iface[8];
    snprintf(iface, sizeof iface, "%02x\n", node.interfaceNumber);
    testing_support::WriteFile((device / "bInterfaceNumber").string(), iface);
  }
  std::error_code ec;
  // create_directory_symlink fails when the link exists, so a re-added node's old link goes first.
  fs::remove(cls / "device", ec);
  fs::create_directory_symlink(device, cls / "device");
}

// Descriptors already open stay in open_. Their ioctls then fail with ENODEV and their polls
// report POLLERR | POLLHUP.
void Driver::RemoveNode(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  nodes_.erase(name);
  std::error_code ec;
  fs::remove(root_ + "/dev/" + name, ec);
  fs::remove_all(fs::path(root_) / "sys/class/video4linux" / name, ec);
}

// When frame `frame` is served, its sequence number jumps by `missing`. For example, GapAt(5, 3)
// gives frames 0 to 4 sequences 0 to 4 and frame 5 sequence 8.
void Driver::GapAt(int frame, int missing) {
  std::lock_guard<std::mutex> lock(mutex_);
  gaps_[frame] = missing;
}
// That frame reports half its bytes used.
void Driver::ShortAt(int frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  shorts_.insert(frame);
}
void Driver::EagainAt(int frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  eagains_.insert(frame);
}
// That frame carries these flags and this timestamp instead of the monotonic time of the dequeue.
void Driver::StampAt(int frame, uint32_t flags, timeval stamp) {
  std::lock_guard<std::mutex> lock(mutex_);
  stamps_[frame] = {flags, stamp};
}
void Driver::PauseAt(int frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  pauseAt_ = frame;
}
// When a stream reaches `frame`, its next due DQBUF sets gone_. After that every descriptor fails
// with ENODEV until AddNode clears it.
void Driver::GoneAt(int frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  goneAt_ = frame;
  gone_ = false;
}

// Returns -1 when the node has no control with this id.
int32_t Driver::ControlValue(const std::string& node, uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Control& c : nodes_[node].controls) {
    if (c.id == id) return c.value;
  }
  return -1;
}

// Counts frames served over all descriptors and streams.
int Driver::FramesServed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return served_;
}

bool Driver::Streaming() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& o : open_) {
    if (o.second->streaming) return true;
  }
  return false;
}

// The path must lie under root/dev and name a present node. Descriptors come from a rising counter
// and are never reused; the flags are ignored.
int Driver::Open(const char* path, int flags) {
  (void)flags;
  Driver* d = g_driver;
  std::lock_guard<std::mutex> lock(d->mutex_);
  const std::string prefix = d->root_ + "/dev/";
  const std::string p(path);
  if (p.compare(0, prefix.size(), prefix) != 0) return Fail(ENOENT);
  const std::string name = p.substr(prefix.size());
  if (!d->nodes_.count(name)) return Fail(ENOENT);
  auto o = std::make_unique<Open_>();
  o->node = name;
  const int fd = d->nextFd_++;
  d->open_[fd] = std::move(o);
  return fd;
}

int Driver::Close(int fd) {
  Driver* d = g_driver;
  std::lock_guard<std::mutex> lock(d->mutex_);
  return d->open_.erase(fd) ? 0 : Fail(EBADF);
}

int Driver::Ioctl(int fd, unsigned long request, void* arg) {
  return g_driver->DoIoctl(fd, request, arg);
}

// A bad descriptor fails with EBADF before the device checks. A vanished device (gone_) or a
// removed node fails every request with ENODEV.
int Driver::DoIoctl(int fd, unsigned long request, void* arg) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = open_.find(fd);
  if (it == open_.end()) return Fail(EBADF);
  Open_& o = *it->second;
  if (gone_) return Fail(ENODEV);
  if (!nodes_.count(o.node)) return Fail(ENODEV);
  switch (request) {
    case VIDIOC_REQBUFS:
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF:
    case VIDIOC_DQBUF:
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF: return Stream(o, request, arg);
    default: return Query(o, request, arg);
  }
}

namespace {

int QueryCap(const Node& node, v4l2_capability* cap) {
  std::memset(cap, 0, sizeof *cap);
  CopyText(cap->driver, sizeof cap->driver, "fake");
  CopyText(cap->card, sizeof cap->card, node.card);
  CopyText(cap->bus_info, sizeof cap->bus_info, node.busInfo);
  cap->capabilities = node.caps | V4L2_CAP_DEVICE_CAPS;
  cap->device_caps = node.caps;
  return 0;
}

int EnumSizes(const Node& node, v4l2_frmsizeenum* s) {
  for (const Layout& l : node.layouts) {
    if (l.pixelFormat != s->pixel_format) continue;
    if (l.ranged) {
      if (s->index != 0) return Fail(EINVAL);
      s->type = l.continuous ? V4L2_FRMSIZE_TYPE_CONTINUOUS
                             : V4L2_FRMSIZE_TYPE_STEPWISE;
      s->stepwise = l.range;
      return 0;
    }
    if (s->index >= l.sizes.size()) return Fail(EINVAL);
    s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
    s->discrete.width = l.sizes[s->index].first;
    s->discrete.height = l.sizes[s->index].second;
    return 0;
  }
  return Fail(EINVAL);
}

int EnumIntervals(const Node& node, v4l2_frmivalenum* e) {
  for (const Layout& l : node.layouts) {
    if (l.pixelFormat != e->pixel_format) continue;
    if (l.intervalRange) {
      if (e->index != 0) return Fail(EINVAL);
      e->type = V4L2_FRMIVAL_TYPE_CONTINUOUS;
      e->stepwise.min = l.minInterval;
      e->stepwise.max = l.maxInterval;
      e->stepwise.step = {1, 1};
      return 0;
    }
    if (e->index >= l.intervals.size()) return Fail(EINVAL);
    e->type = V4L2_FRMIVAL_TYPE_DISCRETE;
    e->discrete.numerator = l.intervals[e->index].first;
    e->discrete.denominator = l.intervals[e->index].second;
    return 0;
  }
  return Fail(EINVAL);
}

int QueryControl(const Node& node, v4l2_queryctrl* q) {
  for (const Control& c : node.controls) {
    if (c.id != q->id) continue;
    std::memset(q, 0, sizeof *q);
    q->id = c.id;
    q->type = c.boolean ? V4L2_CTRL_TYPE_BOOLEAN : V4L2_CTRL_TYPE_INTEGER;
    q->minimum = c.minimum;
    q->maximum = c.maximum;
    q->step = c.step;
    q->default_value = c.defaultValue;
    return 0;
  }
  return Fail(EINVAL);
}

int GetOrSetControl(Node& node, bool set, v4l2_control* ctl) {
  for (Control& c : node.controls) {
    if (c.id != ctl->id) continue;
    if (!set) {
      ctl->value = c.value;
      return 0;
    }
    if (ctl->value < c.minimum || ctl->value > c.maximum) return Fail(ERANGE);
    c.value = ctl->value;
    return 0;
  }
  return Fail(EINVAL);
}

}  // namespace

// The node exists here, because DoIoctl checked it first.
int Driver::Query(Open_& o, unsigned long request, void* arg) {
  Node& node = nodes_[o.node];
  switch (request) {
    case VIDIOC_QUERYCAP:
      return QueryCap(node, static_cast<v4l2_capability*>(arg));
    case VIDIOC_ENUM_FMT: {
      auto* f = static_cast<v4l2_fmtdesc*>(arg);
      if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE ||
          f->index >= node.layouts.size())
        return Fail(EINVAL);
      f->pixelformat = node.layouts[f->index].pixelFormat;
      return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES:
      return EnumSizes(node, static_cast<v4l2_frmsizeenum*>(arg));
    case VIDIOC_ENUM_FRAMEINTERVALS:
      return EnumIntervals(node, static_cast<v4l2_frmivalenum*>(arg));
    case VIDIOC_S_FMT:
    case VIDIOC_G_FMT:
      return Format(o, node, request == VIDIOC_S_FMT,
                    static_cast<v4l2_format*>(arg));
    // Sets the period to numerator/denominator seconds, so 1/60 gives 16666666 ns. A zero part
    // leaves the period as it was, and nothing is written back.
    case VIDIOC_S_PARM: {
      const v4l2_fract& t =
          static_cast<v4l2_streamparm*>(arg)->parm.capture.timeperframe;
      if (t.numerator > 0 && t.denominator > 0)
        o.period = std::chrono::nanoseconds(1000000000ll * t.numerator /
                                            t.denominator);
      return 0;
    }
    case VIDIOC_QUERYCTRL:
      return QueryControl(node, static_cast<v4l2_queryctrl*>(arg));
    case VIDIOC_G_CTRL:
    case VIDIOC_S_CTRL:
      return GetOrSetControl(node, request == VIDIOC_S_CTRL,
                             static_cast<v4l2_control*>(arg));
    // Unknown requests fail with ENOTTY.
    default: return Fail(ENOTTY);
  }
}

// S_FMT takes the size and pixel format as given, without matching them against the node's
// layouts. YUYV rows take 2 * width + padding and NV12 rows width + padding, plus half as many
// chroma rows. For example, 640x480 NV12 without padding gives 640 and 460800. Motion-JPEG reports
// 0 per line and width * height * 2 as room for the compressed frame.
int Driver::Format(Open_& o, const Node& node, bool set, v4l2_format* f) {
  if (set) {
    if (o.streaming) return Fail(EBUSY);
    o.width = f->fmt.pix.width;
    o.height = f->fmt.pix.height;
    o.pixelFormat = f->fmt.pix.pixelformat;
    const bool jpeg = o.pixelFormat == V4L2_PIX_FMT_MJPEG;
    const bool planar = o.pixelFormat == V4L2_PIX_FMT_NV12;
    o.bytesPerLine = jpeg ? 0 : (planar ? o.width : 2 * o.width) + node.padding;
    o.sizeImage = jpeg ? o.width * o.height * 2
                       : (planar ? o.bytesPerLine * o.height * 3 / 2
                                 : o.bytesPerLine * o.height);
  }
  f->fmt.pix.width = o.width;
  f->fmt.pix.height = o.height;
  f->fmt.pix.pixelformat = o.pixelFormat;
  f->fmt.pix.bytesperline = o.bytesPerLine;
  f->fmt.pix.sizeimage = o.sizeImage;
  return 0;
}

int Driver::Stream(Open_& o, unsigned long request, void* arg) {
  switch (request) {
    case VIDIOC_REQBUFS: {
      auto* r = static_cast<v4l2_requestbuffers*>(arg);
      if (r->memory != V4L2_MEMORY_MMAP) return Fail(EINVAL);
      if (o.streaming) return Fail(EBUSY);
      // Buffers take the current sizeImage, so the format has to be set before this. A count of 0
      // frees them all.
      o.buffers.assign(r->count, std::vector<uint8_t>(o.sizeImage));
      o.queued.clear();
      return 0;
    }
    case VIDIOC_QUERYBUF: {
      auto* b = static_cast<v4l2_buffer*>(arg);
      if (b->index >= o.buffers.size()) return Fail(EINVAL);
      b->length = static_cast<uint32_t>(o.buffers[b->index].size());
      // The buffer index rides in the upper bits of the offset; Mmap shifts it back out.
      b->m.offset = b->index << 16;
      return 0;
    }
    case VIDIOC_QBUF: {
      auto* b = static_cast<v4l2_buffer*>(arg);
      if (b->index >= o.buffers.size()) return Fail(EINVAL);
      o.queued.push_back(b->index);
      return 0;
    }
    case VIDIOC_STREAMON:
      // The first frame is due at once.
      o.streaming = true;
      o.nextDue = std::chrono::steady_clock::now();
      return 0;
    case VIDIOC_STREAMOFF:
      o.streaming = false;
      // Drops the queue; the buffers themselves are kept.
      o.queued.clear();
      return 0;
    default: break;
  }
  // VIDIOC_DQBUF
  auto* b = static_cast<v4l2_buffer*>(arg);
  // EAGAIN here covers a stopped stream, an empty queue, a pause and a frame not yet due. The
  // device can vanish only at a dequeue that would otherwise serve frame k.
  if (!o.streaming || o.queued.empty() || !Due(o)) return Fail(EAGAIN);
  if (goneAt_ >= 0 && o.k >= goneAt_) {
    gone_ = true;
    goneAt_ = -1;
    return Fail(ENODEV);
  }
  if (eagains_.count(o.k) && !o.eagainDone) {
    o.eagainDone = true;
    return Fail(EAGAIN);
  }
  o.eagainDone = false;
  // Advances from the old deadline, not from now, so a reader that falls behind finds several
  // frames due at once.
  o.nextDue += o.period;
  const uint32_t index = o.queued.front();
  o.queued.pop_front();
  auto gap = gaps_.find(o.k);
  // Skips ahead the sequence numbers of the frames the gap stands for.
  if (gap != gaps_.end()) o.sequence += static_cast<uint32_t>(gap->second);
  uint32_t used = 0;
  Fill(o, o.k, &o.buffers[index], &used);
  if (shorts_.count(o.k)) used /= 2;
  std::memset(b, 0, sizeof *b);
  b->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  b->memory = V4L2_MEMORY_MMAP;
  b->index = index;
  b->bytesused = used;
  b->length = static_cast<uint32_t>(o.buffers[index].size());
  b->sequence = o.sequence++;
  b->flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
  // The timestamp is the steady clock at dequeue time, not the frame's deadline.
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  b->timestamp.tv_sec =
      std::chrono::duration_cast<std::chrono::seconds>(now).count();
  b->timestamp.tv_usec =
      std::chrono::duration_cast<std::chrono::microseconds>(now).count() %
      1000000;
  auto stamp = stamps_.find(o.k);
  if (stamp != stamps_.end()) {
    b->flags = stamp->second.first;
    b->timestamp = stamp->second.second;
  }
  ++o.k;
  ++served_;
  return 0;
}

void Driver::Fill(Open_& o, int k, std::vector<uint8_t>* buffer,
                  uint32_t* used) {
  const int w = static_cast<int>(o.width), h = static_cast<int>(o.height);
  uint8_t* out = buffer->data();
  // Each four bytes hold Y0 Cb Y1 Cr, with chroma taken at the even x. Padding bytes at the end of
  // a row are left as they were.
  if (o.pixelFormat == V4L2_PIX_FMT_YUYV) {
    for (int y = 0; y < h; ++y) {
      uint8_t* row = out + static_cast<size_t>(y) * o.bytesPerLine;
      for (int x = 0; x < w; x += 2, row += 4) {
        row[0] = PatternY(x, y, k);
        row[1] = PatternU(x, y, k);
        row[2] = PatternY(x + 1, y, k);
        row[3] = PatternV(x, y, k);
      }
    }
    *used = o.sizeImage;
    return;
  }
  // A full luma plane followed by interleaved Cb/Cr at half width and height, sampled at even
  // positions. Chroma rows use the same stride as luma rows.
  if (o.pixelFormat == V4L2_PIX_FMT_NV12) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x)
        out[static_cast<size_t>(y) * o.bytesPerLine + x] = PatternY(x, y, k);
    }
    uint8_t* uv = out + static_cast<size_t>(o.bytesPerLine) * h;
    for (int cy = 0; cy < h / 2; ++cy) {
      for (int cx = 0; cx < w / 2; ++cx) {
        uv[static_cast<size_t>(cy) * o.bytesPerLine + 2 * cx] =
            PatternU(2 * cx, 2 * cy, k);
        uv[static_cast<size_t>(cy) * o.bytesPerLine + 2 * cx + 1] =
            PatternV(2 * cx, 2 * cy, k);
      }
    }
    *used = o.sizeImage;
    return;
  }
  // Motion-JPEG, 4:2:2 as webcams send it.
  std::vector<uint8_t> ys(static_cast<size_t>(w) * h),
      us(static_cast<size_t>(w / 2) * h), vs(us.size());
  // Planes for 4:2:2, chroma halved across but full height, compressed at quality 95.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      ys[static_cast<size_t>(y) * w + x] = PatternY(x, y, k);
    for (int cx = 0; cx < w / 2; ++cx) {
      us[static_cast<size_t>(y) * (w / 2) + cx] = PatternU(2 * cx, y, k);
      vs[static_cast<size_t>(y) * (w / 2) + cx] = PatternV(2 * cx, y, k);
    }
  }
  const unsigned char* planes[3] = {ys.data(), us.data(), vs.data()};
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  tjCompressFromYUVPlanes(tj, planes, w, nullptr, h, TJSAMP_422, &jpeg, &size,
                          95, 0);
  // A compressed frame larger than the buffer is cut off at the buffer's size.
  const size_t n = std::min<size_t>(size, buffer->size());
  std::memcpy(out, jpeg, n);
  *used = static_cast<uint32_t>(n);
  tjFree(jpeg);
  tjDestroy(tj);
}

// No memory is mapped: the call returns the buffer vector's own storage, chosen by offset >> 16.
// It fails when the length is larger than that buffer.
void* Driver::Mmap(void* addr, size_t length, int prot, int flags, int fd,
                   off_t offset) {
  (void)addr;
  (void)prot;
  (void)flags;
  Driver* d = g_driver;
  std::lock_guard<std::mutex> lock(d->mutex_);
  auto it = d->open_.find(fd);
  const size_t index = static_cast<size_t>(offset) >> 16;
  if (it == d->open_.end() || index >= it->second->buffers.size() ||
      length > it->second->buffers[index].size()) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  return it->second->buffers[index].data();
}

int Driver::Munmap(void* addr, size_t length) {
  (void)addr;
  (void)length;
  return 0;  // the memory belongs to the open node
}

// Checks every millisecond until some descriptor has an event or the time-out passes; a negative
// time-out returns after the first pass. POLLIN means DQBUF will find a due frame, though an
// injected EAGAIN can still fail it once. The result is the number of descriptors with events.
int Driver::Poll(struct pollfd* fds, nfds_t count, int timeoutMs) {
  Driver* d = g_driver;
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int ready = 0;
    {
      std::lock_guard<std::mutex> lock(d->mutex_);
      for (nfds_t i = 0; i < count; ++i) {
        fds[i].revents = 0;
        auto it = d->open_.find(fds[i].fd);
        if (it == d->open_.end()) {
          fds[i].revents = POLLNVAL;
        } else if (d->gone_ || !d->nodes_.count(it->second->node)) {
          fds[i].revents = POLLERR | POLLHUP;
        } else if (it->second->streaming && !it->second->queued.empty() &&
                   d->Due(*it->second)) {
          fds[i].revents = POLLIN;
        }
        if (fds[i].revents) ++ready;
      }
    }
    if (ready || std::chrono::steady_clock::now() >= until) return ready;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace fake_v4l2
