// One open synthetic video device: its format, its frame callback and the
// capture thread that paces frames on absolute CLOCK_MONOTONIC deadlines.
#ifndef KESTRIUM_CAPTURE_VIDEO_CAPTURE_H_
#define KESTRIUM_CAPTURE_VIDEO_CAPTURE_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "callback_slot.h"
#include "handle_object.h"
#include "paced_worker.h"
#include "libvqstream2.h"
#include "sim_config.h"

namespace vqs {

struct VideoFormat {
  int code = 3;
  int width = 640;
  int height = 480;
  int duration = 400000;  // 100 ns units
};

class VideoCapture : public HandleObject {
 public:
  VideoCapture(int deviceIndex, VideoDeviceConfig config);
  ~VideoCapture() override;

  int deviceIndex() const { return deviceIndex_; }
  const VideoDeviceConfig& config() const { return config_; }

  bool TestFormat(const VideoFormat& f) const;
  bool SetFormat(const VideoFormat& f);
  VideoFormat GetFormat();
  void SetCallback(VideoFrameCallback cb, void* user);
  bool Start();
  bool Stop();
  bool IsStarted();
  bool Snapshot(const std::string& path, int quality);
  bool Shutdown() override;

 private:
  void Run(VideoFormat format, uint64_t startNs);

  const int deviceIndex_;
  const VideoDeviceConfig config_;
  PacedWorker worker_;

  std::mutex mutex_;  // guards format_, buffers_ (except the one the
                      // thread is writing) and lastBuffer_; never held
                      // during a callback
  VideoFormat format_;
  std::vector<uint8_t> buffers_[2];  // the thread writes one while the
                                     // other holds the last frame
  int lastBuffer_ = -1;              // -1: no frame since the start

  CallbackSlot<VideoFrameCallback> callback_;
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_VIDEO_CAPTURE_H_
