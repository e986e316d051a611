// One open V4L2 capture device behind the VideoDevice interface. The node
// stays open while the handle lives (for the formats and the picture
// controls); a started capture maps at least four driver buffers and runs
// one capture thread that waits for filled buffers with poll and a time-out
// (so a stop is seen within it), copies each picture into the frame
// delivery (frame_delivery.h) and gives the buffer straight back to the
// driver, so a slow callback never leaves the driver without buffers. It
// counts the frames the driver's sequence numbers skip, and ends cleanly
// when the device goes away (ENODEV, POLLERR): the callback then gets one
// last call with no frame, and the capture reads as stopped.
#ifndef KESTRIUM_CAPTURE_V4L2_V4L2_CAPTURE_H_
#define KESTRIUM_CAPTURE_V4L2_V4L2_CAPTURE_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame_delivery.h"
#include "paced_worker.h"
#include "port/mutex.h"
#include "port/thread_annotations.h"
#include "render/pixel_format.h"
#include "v4l2/v4l2_devices.h"
#include "v4l2/v4l2_formats.h"
#include "v4l2/v4l2_system.h"
#include "video_device.h"

namespace vqs {

class V4l2Capture : public VideoDevice {
 public:
  // Opens the node; null when it does not open or cannot capture.
  static std::shared_ptr<V4l2Capture> Open(const v4l2::DeviceInfo& device);
  ~V4l2Capture() override;

  bool TestFormat(const VideoFormat& f) override EXCLUDES(mutex_);
  bool SetFormat(const VideoFormat& f) override EXCLUDES(mutex_);
  VideoFormat GetFormat() override EXCLUDES(mutex_);
  std::vector<VideoFormat> FormatChoices() override EXCLUDES(mutex_);
  void SetCallback(VideoFrameCallback cb, void* user) override;
  bool Start() override EXCLUDES(mutex_);
  bool Stop() override;
  bool IsStarted() override;
  int LostFrames() override { return lost_.load() + delivery_.Dropped(); }
  bool Snapshot(const std::string& path, int quality) override EXCLUDES(mutex_);
  std::vector<int> AmpProperties() override EXCLUDES(mutex_);
  bool GetAmp(int property, AmpValue* out) override EXCLUDES(mutex_);
  bool SetAmp(int property, int value, int flags) override EXCLUDES(mutex_);
  VQP_PROPERTY_HANDLE OpenPropertyHandle() override;
  bool Shutdown() override;

 private:
  struct Buffer {
    void* data = nullptr;
    size_t length = 0;
  };
  // What one run streams with; the capture thread's alone while it runs.
  struct Stream;

  V4l2Capture(v4l2::DeviceInfo device, v4l2::NodeFd fd);
  // Sets the driver's format and rate and maps the buffers.
  bool Prepare(Stream* stream) EXCLUDES(mutex_);
  void Release(Stream* stream);
  void Run(std::shared_ptr<Stream> stream) EXCLUDES(mutex_);
  // One filled buffer: false when the device is gone.
  bool TakeBuffer(Stream* stream) EXCLUDES(mutex_);
  // capturedNs: the buffer's monotonic time stamp, 0 when the driver's
  // stamps are on another clock.
  void Deliver(Stream* stream, const uint8_t* frame, int stride,
               uint64_t capturedNs) EXCLUDES(mutex_);

  const v4l2::DeviceInfo device_;
  // Declared before mutex_: the body is made under the worker's join lock
  // and then takes mutex_ (lock order in paced_worker.h).
  PacedWorker worker_;

  // Guards the node's format state and the kept frame; never held during a
  // callback or a wait for the device. A leaf after the worker's locks.
  port::Mutex mutex_;
  v4l2::NodeFd fd_;  // set once at construction; the node's ioctls are
                     // the driver's to serialise
  v4l2::FormatTable formats_ GUARDED_BY(mutex_);
  VideoFormat format_ GUARDED_BY(mutex_);
  v4l2::Choice choice_ GUARDED_BY(mutex_);
  bool haveChoice_ GUARDED_BY(mutex_) = false;
  // The format of what the running (or last) stream delivers, for
  // snapshots of its last frame (FrameDelivery keeps the frame).
  FrameFormat snapshotFormat_ GUARDED_BY(mutex_);

  std::atomic<int> lost_{0};
  FrameDelivery delivery_;
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_V4L2_V4L2_CAPTURE_H_
