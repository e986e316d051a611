// The picture controls of one synthetic device: brightness, contrast, hue
// and saturation, kept for the life of the initialised library (so a value
// set survives closing and opening the device again), and read by the
// device's capture thread for every picture it draws.
#ifndef KESTRIUM_CAPTURE_SYNTHETIC_PICTURE_CONTROLS_H_
#define KESTRIUM_CAPTURE_SYNTHETIC_PICTURE_CONTROLS_H_

#include <array>

#include "port/mutex.h"
#include "port/thread_annotations.h"
#include "video_device.h"

namespace vqs {

class PictureControls {
 public:
  PictureControls();
  // Properties 0..3 (brightness, contrast, hue, saturation).
  bool Get(int property, AmpValue* out) EXCLUDES(mutex_);
  // False for another property, a value out of range or flags other than
  // 1 (automatic) and 2 (manual).
  bool Set(int property, int value, int flags) EXCLUDES(mutex_);
  // Brightness and contrast as the pattern applies them (128 = unchanged).
  void Picture(int* brightness, int* contrast) EXCLUDES(mutex_);

 private:
  port::Mutex mutex_;  // a leaf
  std::array<AmpValue, 4> amps_ GUARDED_BY(mutex_);
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_SYNTHETIC_PICTURE_CONTROLS_H_
