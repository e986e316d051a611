// The one small interface every video capture device of the library has,
// whatever drives it (the synthetic pattern, a V4L2 node): the exports and
// the dialogs talk to this, never to a back end.
#ifndef KESTRIUM_CAPTURE_VIDEO_DEVICE_H_
#define KESTRIUM_CAPTURE_VIDEO_DEVICE_H_

#include <string>
#include <vector>

#include "handle_object.h"
#include "libvqstream2.h"

namespace vqs {

struct VideoFormat {
  int code = 3;
  int width = 640;
  int height = 480;
  int duration = 400000;  // 100 ns units

  bool operator==(const VideoFormat& o) const {
    return code == o.code && width == o.width && height == o.height &&
           duration == o.duration;
  }
};

// One picture control with its range (the fields of AmpValueRecord).
struct AmpValue {
  int minimum = 0, maximum = 0, step = 1, defaultValue = 0;
  int flags = 2;  // 1 = automatic, 2 = manual
  int value = 0;
  bool canAuto = false;  // the device offers an automatic mode
};

class VideoDevice : public HandleObject {
 public:
  virtual bool TestFormat(const VideoFormat& f) = 0;
  // Sets the format when TestFormat accepts it and the capture is stopped.
  virtual bool SetFormat(const VideoFormat& f) = 0;
  virtual VideoFormat GetFormat() = 0;
  // The formats a person may choose from, in the device's order (the pin
  // dialog's list); a device that takes any size lists a few usual ones.
  virtual std::vector<VideoFormat> FormatChoices() = 0;

  virtual void SetCallback(VideoFrameCallback cb, void* user) = 0;
  virtual bool Start() = 0;
  virtual bool Stop() = 0;
  virtual bool IsStarted() = 0;
  // Frames the device numbered but never handed over.
  virtual int LostFrames() = 0;
  virtual bool Snapshot(const std::string& path, int quality) = 0;

  // The picture controls the device has (enum VQSAmpProperty values).
  virtual std::vector<int> AmpProperties() = 0;
  virtual bool GetAmp(int property, AmpValue* out) = 0;
  virtual bool SetAmp(int property, int value, int flags) = 0;

  virtual VQP_PROPERTY_HANDLE OpenPropertyHandle() = 0;
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_VIDEO_DEVICE_H_
