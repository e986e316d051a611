#include "render/video_renderer.h"

#include <algorithm>
#include <cstring>

namespace vqs {

bool VideoRenderer::Reset(VQSWindow window, int code, int width, int height) {
  if (!IsValidColorCode(code) || width < 2 || height < 2 || (width & 1) || (height & 1) ||
      width > 4096 || height > 4096)
    return false;
  port::MutexLock lock(mutex_);
  format_ = FrameFormat(code, width, height);
  if (window != window_ || !target_.IsOpen()) {
    window_ = window;
    target_.Open(window);  // stays closed without a display: counting only
  }
  havePicture_ = false;
  UpdateDestination();
  return true;
}

bool VideoRenderer::SetPosition(const VQSRect* source, const VQSRect* dest) {
  port::MutexLock lock(mutex_);
  haveSource_ = source && source->right > source->left && source->bottom > source->top;
  if (haveSource_) source_ = *source;
  haveDest_ = dest && dest->right > dest->left && dest->bottom > dest->top;
  if (haveDest_) dest_ = *dest;
  UpdateDestination();
  return true;
}

void VideoRenderer::UpdateDestination() {
  if (haveDest_) {
    destUsed_ = dest_;
  } else {
    int w = format_.width(), h = format_.height();
    target_.WindowSize(&w, &h);
    destUsed_ = VQSRect{0, 0, w, h};
  }
  destUsed_.left = std::max(0, destUsed_.left);
  destUsed_.top = std::max(0, destUsed_.top);
  destUsed_.right = std::min(destUsed_.right, destUsed_.left + 8192);
  destUsed_.bottom = std::min(destUsed_.bottom, destUsed_.top + 8192);
}

bool VideoRenderer::Draw(const uint8_t* frame, int stride, bool topDown) {
  if (!frame) return false;
  port::MutexLock lock(mutex_);
  ++drawCount_;
  if (!target_.IsOpen()) return true;
  const int w = format_.width(), h = format_.height();
  if (stride <= 0) stride = w;
  if (stride < w || (stride & 1)) return false;
  // The frame's real layout has rows of stride pixels; only width of them
  // are shown.
  const FrameFormat layout(format_.code(), stride, h);
  VQSRect src = haveSource_ ? source_ : VQSRect{0, 0, w, h};
  src.left = std::clamp(src.left, 0, w - 1);
  src.top = std::clamp(src.top, 0, h - 1);
  src.right = std::clamp(src.right, src.left + 1, w);
  src.bottom = std::clamp(src.bottom, src.top + 1, h);
  const int dw = destUsed_.right - destUsed_.left, dh = destUsed_.bottom - destUsed_.top;
  if (dw <= 0 || dh <= 0) return true;
  const int sw = src.right - src.left, sh = src.bottom - src.top;

  columnMap_.resize(static_cast<size_t>(dw));
  for (int x = 0; x < dw; ++x)
    columnMap_[x] = src.left + static_cast<int>(static_cast<int64_t>(x) * sw / dw);
  uint8_t* out = target_.Buffer(dw, dh);
  const bool bottomUp = !topDown;
  int converted = -1;
  for (int y = 0; y < dh; ++y) {
    const int sy = src.top + static_cast<int>(static_cast<int64_t>(y) * sh / dh);
    uint32_t* dst = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(y) * dw * 4);
    if (sy == converted) {
      memcpy(dst, dst - dw, static_cast<size_t>(dw) * 4);  // enlarged: repeat the row
    } else {
      layout.ScaledRowToBgrx(frame, sy, bottomUp, columnMap_.data(), dw, dst);
      converted = sy;
    }
  }
  havePicture_ = true;
  target_.Put(destUsed_.left, destUsed_.top);
  return true;
}

bool VideoRenderer::Repaint() {
  port::MutexLock lock(mutex_);
  if (!havePicture_) return false;
  target_.Put(destUsed_.left, destUsed_.top);
  return true;
}

int VideoRenderer::DrawCount() {
  port::MutexLock lock(mutex_);
  return drawCount_;
}

}  // namespace vqs
