// The capture time of the frame or audio block whose callback runs on the
// calling thread, for VQS_GetCallbackCaptureTime. A device thread sets it
// around each frame or PCM callback; a consumer on that thread reads it
// during the call. Per thread, so devices running side by side never see
// each other's times.
#ifndef KESTRIUM_CAPTURE_CAPTURE_TIME_H_
#define KESTRIUM_CAPTURE_CAPTURE_TIME_H_

#include <cstdint>

namespace vqs {

class CaptureTimeScope {
 public:
  // ns: CLOCK_MONOTONIC nanoseconds; 0 when the device knows no time.
  explicit CaptureTimeScope(uint64_t ns);
  ~CaptureTimeScope();
  CaptureTimeScope(const CaptureTimeScope&) = delete;
  CaptureTimeScope& operator=(const CaptureTimeScope&) = delete;

  // The innermost scope's time on this thread; 0 outside every scope.
  static uint64_t Current();

 private:
  const uint64_t previous_;
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_CAPTURE_TIME_H_
