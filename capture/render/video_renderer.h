// The preview renderer: converts each frame to BGRX, scales it (nearest
// pixel) to its rectangle of the window and puts it there through its own
// X connection. Without a display it only counts the frames.
#ifndef KESTRIUM_CAPTURE_VIDEO_RENDERER_H_
#define KESTRIUM_CAPTURE_VIDEO_RENDERER_H_

#include <cstdint>
#include <vector>

#include "handle_object.h"
#include "libvqstream2.h"
#include "render/pixel_format.h"
#include "port/mutex.h"
#include "port/thread_annotations.h"
#include "render/xcb_target.h"

namespace vqs {

class VideoRenderer : public HandleObject {
 public:
  // False for an unknown colour code or a size that is not even and within
  // 4096 x 4096.
  bool Reset(VQSWindow window, int code, int width, int height) EXCLUDES(mutex_);
  bool SetPosition(const VQSRect* source, const VQSRect* dest) EXCLUDES(mutex_);
  bool Draw(const uint8_t* frame, int stride, bool topDown) EXCLUDES(mutex_);
  bool Repaint() EXCLUDES(mutex_);
  int DrawCount() EXCLUDES(mutex_);
  bool Shutdown() override { return true; }

 private:
  void UpdateDestination() REQUIRES(mutex_);

  // The GUI thread moves and resets while the capture thread draws. A leaf:
  // nothing else is taken under it.
  port::Mutex mutex_;
  FrameFormat format_ GUARDED_BY(mutex_);
  VQSWindow window_ GUARDED_BY(mutex_) = 0;
  XcbTarget target_ GUARDED_BY(mutex_);
  bool haveSource_ GUARDED_BY(mutex_) = false;
  VQSRect source_ GUARDED_BY(mutex_) = {};
  bool haveDest_ GUARDED_BY(mutex_) = false;
  VQSRect dest_ GUARDED_BY(mutex_) = {};
  // The rectangle drawn: dest_ or the whole window.
  VQSRect destUsed_ GUARDED_BY(mutex_) = {};
  // Destination column -> source column.
  std::vector<int> columnMap_ GUARDED_BY(mutex_);
  bool havePicture_ GUARDED_BY(mutex_) = false;
  int drawCount_ GUARDED_BY(mutex_) = 0;
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_VIDEO_RENDERER_H_
