// The preview renderer: converts each frame to BGRX, scales it (nearest
// pixel) to its rectangle of the window and puts it there through its own
// X connection. Without a display it only counts the frames.
#ifndef KESTRIUM_CAPTURE_VIDEO_RENDERER_H_
#define KESTRIUM_CAPTURE_VIDEO_RENDERER_H_

#include <cstdint>
#include <mutex>
#include <vector>

#include "handle_object.h"
#include "libvqstream2.h"
#include "pixel_format.h"
#include "xcb_target.h"

namespace vqs {

class VideoRenderer : public HandleObject {
 public:
  // False for an unknown colour code or a size that is not even and within
  // 4096 x 4096.
  bool Reset(VQSWindow window, int code, int width, int height);
  bool SetPosition(const VQSRect* source, const VQSRect* dest);
  bool Draw(const uint8_t* frame, int stride, bool topDown);
  bool Repaint();
  int DrawCount();
  bool Shutdown() override { return true; }

 private:
  void UpdateDestination();
  void PutLocked();

  std::mutex mutex_;  // guards everything below: the GUI thread moves and
                      // resets while the capture thread draws
  FrameFormat format_;
  VQSWindow window_ = 0;
  XcbTarget target_;
  bool haveSource_ = false;
  VQSRect source_{};
  bool haveDest_ = false;
  VQSRect dest_{};
  VQSRect destUsed_{};  // the rectangle drawn: dest_ or the whole window
  std::vector<int> columnMap_;    // destination column -> source column
  bool havePicture_ = false;
  int drawCount_ = 0;
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_VIDEO_RENDERER_H_
