// One open synthetic video device: its format, its frame callback and the
// capture thread that paces frames on absolute deadlines of its clock
// (CLOCK_MONOTONIC, or the simulation's virtual time line) and hands them
// to the callback through the frame delivery (frame_delivery.h).
#ifndef KESTRIUM_CAPTURE_SYNTHETIC_SYNTHETIC_VIDEO_H_
#define KESTRIUM_CAPTURE_SYNTHETIC_SYNTHETIC_VIDEO_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame_delivery.h"
#include "paced_worker.h"
#include "port/mutex.h"
#include "port/thread_annotations.h"
#include "synthetic/picture_controls.h"
#include "synthetic/sim_config.h"
#include "synthetic/virtual_clock.h"
#include "video_device.h"

namespace vqs {

class SyntheticVideo : public VideoDevice {
 public:
  // line: the simulation's virtual clock, or null for CLOCK_MONOTONIC.
  // controls: the device's picture controls, which outlive the handle.
  SyntheticVideo(VideoDeviceConfig config,
                 std::shared_ptr<PictureControls> controls,
                 std::shared_ptr<VirtualClock> line);
  ~SyntheticVideo() override;

  const VideoDeviceConfig& config() const { return config_; }

  bool TestFormat(const VideoFormat& f) override;
  bool SetFormat(const VideoFormat& f) override EXCLUDES(mutex_);
  VideoFormat GetFormat() override EXCLUDES(mutex_);
  std::vector<VideoFormat> FormatChoices() override;
  void SetCallback(VideoFrameCallback cb, void* user) override;
  bool Start() override EXCLUDES(mutex_);
  bool Stop() override;
  bool IsStarted() override;
  int LostFrames() override { return delivery_.Dropped(); }
  // quality 1..100; false outside it.
  bool Snapshot(const std::string& path, int quality) override EXCLUDES(mutex_);
  std::vector<int> AmpProperties() override;
  bool GetAmp(int property, AmpValue* out) override;
  bool SetAmp(int property, int value, int flags) override;
  VQP_PROPERTY_HANDLE OpenPropertyHandle() override;
  bool Shutdown() override;

 private:
  void Run(VideoFormat format, uint64_t startNs) EXCLUDES(mutex_);

  const VideoDeviceConfig config_;
  const std::shared_ptr<PictureControls> controls_;
  const std::shared_ptr<VirtualClock> line_;
  // Declared before mutex_: the body is made under the worker's join lock
  // and then takes mutex_ (lock order in paced_worker.h).
  PacedWorker worker_;

  port::Mutex mutex_;  // never held during a callback
  VideoFormat format_ GUARDED_BY(mutex_);
  // What the thread renders into, its alone while it runs (the delivery
  // copies each picture, and keeps the last one for snapshots).
  std::vector<uint8_t> picture_;

  FrameDelivery delivery_;
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_SYNTHETIC_SYNTHETIC_VIDEO_H_
