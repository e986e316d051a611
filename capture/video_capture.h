// One open synthetic video device: its format, its frame callback and the
// capture thread that paces frames on absolute deadlines of its clock
// (CLOCK_MONOTONIC, or the simulation's virtual time line).
#ifndef KESTRIUM_CAPTURE_VIDEO_CAPTURE_H_
#define KESTRIUM_CAPTURE_VIDEO_CAPTURE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "callback_slot.h"
#include "handle_object.h"
#include "libvqstream2.h"
#include "paced_worker.h"
#include "port/mutex.h"
#include "port/thread_annotations.h"
#include "sim_config.h"
#include "virtual_clock.h"

namespace vqs {

struct VideoFormat {
  int code = 3;
  int width = 640;
  int height = 480;
  int duration = 400000;  // 100 ns units
};

class VideoCapture : public HandleObject {
 public:
  // line: the simulation's virtual clock, or null for CLOCK_MONOTONIC.
  VideoCapture(int deviceIndex, VideoDeviceConfig config,
               std::shared_ptr<VirtualClock> line);
  ~VideoCapture() override;

  int deviceIndex() const { return deviceIndex_; }
  const VideoDeviceConfig& config() const { return config_; }

  bool TestFormat(const VideoFormat& f) const;
  bool SetFormat(const VideoFormat& f) EXCLUDES(mutex_);
  VideoFormat GetFormat() EXCLUDES(mutex_);
  void SetCallback(VideoFrameCallback cb, void* user);
  bool Start() EXCLUDES(mutex_);
  bool Stop();
  bool IsStarted();
  // quality 1..100; false outside it.
  bool Snapshot(const std::string& path, int quality) EXCLUDES(mutex_);
  bool Shutdown() override;

 private:
  void Run(VideoFormat format, uint64_t startNs) EXCLUDES(mutex_);

  const int deviceIndex_;
  const VideoDeviceConfig config_;
  const std::shared_ptr<VirtualClock> line_;
  // Declared before mutex_: the body is made under the worker's join lock
  // and then takes mutex_ (lock order in paced_worker.h).
  PacedWorker worker_;

  port::Mutex mutex_;  // never held during a callback
  VideoFormat format_ GUARDED_BY(mutex_);
  // The thread renders into one buffer while the other holds the last
  // frame; the one being rendered is the thread's alone, outside the lock.
  std::vector<uint8_t> buffers_[2];
  int lastBuffer_ GUARDED_BY(mutex_) = -1;  // -1: no frame since the start

  CallbackSlot<VideoFrameCallback> callback_;
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_VIDEO_CAPTURE_H_
