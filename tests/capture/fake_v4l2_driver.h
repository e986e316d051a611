// An in-process V4L2 driver behind the capture library's table of kernel
// calls: nodes under a temporary /dev with their place in a temporary
// sysfs, the ioctls the back end uses answered from the kernel's own
// structures, memory-mapped buffers, frames with a known pattern (raw or
// as JPEG), and faults scripted by frame number: a sequence gap, a short
// buffer, EAGAIN, the device going away (ENODEV, POLLERR), and a given
// time stamp on a given clock.
#ifndef KESTRIUM_TESTS_CAPTURE_FAKE_V4L2_DRIVER_H_
#define KESTRIUM_TESTS_CAPTURE_FAKE_V4L2_DRIVER_H_

#include <linux/videodev2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "v4l2/v4l2_system.h"

namespace fake_v4l2 {

struct Layout {
  uint32_t pixelFormat = V4L2_PIX_FMT_YUYV;
  // Discrete sizes, or one stepwise / continuous range.
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  bool ranged = false;
  bool continuous = false;
  v4l2_frmsize_stepwise range{};
  // Discrete intervals (numerator, denominator), or a continuous range.
  std::vector<std::pair<uint32_t, uint32_t>> intervals;
  bool intervalRange = false;
  v4l2_fract minInterval{1, 60}, maxInterval{1, 5};
};

struct Control {
  uint32_t id = 0;
  int32_t minimum = 0, maximum = 255, step = 1, defaultValue = 128;
  bool boolean = false;
  int32_t value = 128;
};

struct Node {
  std::string name = "video0";  // under <root>/dev
  std::string card = "Fake Camera";
  std::string busInfo = "usb-0000:00:14.0-2";
  uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  // Where it sits: a USB interface (port like "1-2"), a PCI function
  // (port like "0000:03:00.0"), or nowhere (empty port).
  bool pci = false;
  std::string port = "1-2";
  std::string vendor = "046d", product = "0825";
  int interfaceNumber = 0;
  int index = 0;
  std::vector<Layout> layouts;
  std::vector<Control> controls;
  uint32_t padding = 0;  // bytes added to each line of raw layouts
};

// The known picture of frame k (BT.601 limited range values): smooth
// triangle waves, so JPEG keeps them well. Chroma is given at full-size
// coordinates (x, y) and sampled by each layout where it sits.
uint8_t PatternY(int x, int y, int k);
uint8_t PatternU(int x, int y, int k);
uint8_t PatternV(int x, int y, int k);

class Driver {
 public:
  // Makes <root>/dev and <root>/sys and puts the driver behind the
  // library's table until destruction.
  explicit Driver(const std::string& root);
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  void AddNode(const Node& node);
  // The node disappears (as on unplug): its dev entry and sysfs entry go.
  void RemoveNode(const std::string& name);

  // Faults by frame number (the k-th frame dequeued, from 0).
  void GapAt(int frame, int missing);
  void ShortAt(int frame);
  void EagainAt(int frame);
  void GoneAt(int frame);
  // From this frame on nothing more is filled: the stream stays open with
  // no frame due (a camera whose picture stopped), so everything filled
  // before it can be waited for.
  void PauseAt(int frame);
  // The frame carries this time stamp, its clock told by the flags
  // (V4L2_BUF_FLAG_TIMESTAMP_* and any others); unscripted frames carry
  // the time they are dequeued, on CLOCK_MONOTONIC.
  void StampAt(int frame, uint32_t flags, timeval stamp);

  // The current value of a control of the node.
  int32_t ControlValue(const std::string& node, uint32_t id);
  // Frames handed out so far (all streams).
  int FramesServed();
  bool Streaming();

  // The table entries (static, for the function pointers).
  static int Open(const char* path, int flags);
  static int Close(int fd);
  static int Ioctl(int fd, unsigned long request, void* arg);
  static void* Mmap(void* addr, size_t length, int prot, int flags, int fd,
                    off_t offset);
  static int Munmap(void* addr, size_t length);
  static int Poll(struct pollfd* fds, nfds_t count, int timeoutMs);

 private:
  struct Open_;
  // The stream's next frame is filled by now.
  bool Due(const Open_& o) const;
  int DoIoctl(int fd, unsigned long request, void* arg);
  int Stream(Open_& o, unsigned long request, void* arg);
  int Query(Open_& o, unsigned long request, void* arg);
  int Format(Open_& o, const Node& node, bool set, v4l2_format* f);
  void Fill(Open_& o, int k, std::vector<uint8_t>* buffer, uint32_t* used);

  std::string root_;
  vqs::v4l2::System table_;
  std::mutex mutex_;
  std::map<std::string, Node> nodes_;
  std::map<int, std::unique_ptr<Open_>> open_;
  int nextFd_ = 1000;
  int served_ = 0;
  std::map<int, int> gaps_;
  std::set<int> shorts_, eagains_;
  std::map<int, std::pair<uint32_t, timeval>> stamps_;
  int goneAt_ = -1;
  int pauseAt_ = -1;
  bool gone_ = false;
};

}  // namespace fake_v4l2

#endif  // KESTRIUM_TESTS_CAPTURE_FAKE_V4L2_DRIVER_H_
