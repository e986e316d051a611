/*
 * Hands frames from a capture thread to a draw thread through a one-frame mailbox, then draws them
 * scaled into a window target. Draw copies the frame into pending_ under mutex_ and wakes the
 * thread. RunDrawThread swaps that buffer out and draws it under targetMutex_, but only if
 * generation_ is unchanged. Reset and UpdateDestination bump generation_ whenever the format or
 * the destination changes. Locks are always taken targetMutex_ first, then mutex_. Reset must
 * succeed before frames are drawn; Shutdown stops and joins the thread.
 */
#include "render/video_renderer.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace vqs {

namespace {

// Measures CPU time of the calling thread alone, so the draw thread's work is charged to stats_
// without counting the capture thread.
double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

VideoRenderer::~VideoRenderer() { Shutdown(); }

bool VideoRenderer::Reset(VQSWindow window, int code, int width, int height) {
  // Width and height must be even and within 2..4096, because the subsampled layouts split rows
  // into pixel pairs and 4:2:0 chroma into row pairs.
  if (!IsValidColorCode(code) || width < 2 || height < 2 || (width & 1) ||
      (height & 1) || width > 4096 || height > 4096)
    return false;
  port::MutexLock targetLock(targetMutex_);
  // The format changes for both threads at once; UpdateDestination drops a
  // frame of the old one still in the mailbox.
  bool stopped = false;
  {
    port::MutexLock lock(mutex_);
    format_ = FrameFormat(code, width, height);
    // Bumping generation_ makes the draw thread discard a frame it took before this change.
    ++generation_;
    havePending_ = false;
    allRowsShown_ = true;  // until UpdateDestination knows better
    stopped = stop_;
  }
  // The target is reopened only for a new window or a closed one. Once stopped, the renderer never
  // reopens it.
  if (!stopped && (window != window_ || !target_.IsOpen())) {
    window_ = window;
    target_.Open(window);  // stays closed without a display: counting only
  }
  // Cleared so Repaint shows nothing until a frame of the new format has been drawn.
  havePicture_ = false;
  UpdateDestination();
  port::MutexLock lock(mutex_);
  // drawing_ decides whether Draw queues frames at all; without an open target, Draw only counts
  // them. The thread is started at most once here.
  drawing_ = target_.IsOpen() && !stop_;
  if (drawing_ && !thread_.joinable())
    thread_ = std::thread(&VideoRenderer::RunDrawThread, this);
  return true;
}

bool VideoRenderer::SetPosition(const VQSRect* source, const VQSRect* dest) {
  port::MutexLock lock(targetMutex_);
  // A null, empty or inverted rectangle means the whole frame (source) or the whole window
  // (destination).
  haveSource_ =
      source && source->right > source->left && source->bottom > source->top;
  if (haveSource_) source_ = *source;
  haveDest_ = dest && dest->right > dest->left && dest->bottom > dest->top;
  if (haveDest_) dest_ = *dest;
  UpdateDestination();
  return true;
}

void VideoRenderer::UpdateDestination() {
  // The format changes only under targetMutex_, held here; mutex_ is not
  // held across the round trip to the server, which would stall Draw.
  int w = 0, h = 0;
  {
    port::MutexLock lock(mutex_);
    w = format_.width();
    h = format_.height();
  }
  if (haveDest_) {
    destUsed_ = dest_;
  } else {
    // ww and wh start at the frame size, so the frame size is what remains if WindowSize leaves
    // them unchanged.
    int ww = w, wh = h;
    target_.WindowSize(&ww, &wh);
    destUsed_ = VQSRect{0, 0, ww, wh};
  }
  // The origin is kept at zero or more and each extent at 8192 at most, which bounds the buffer
  // DrawPicture requests.
  destUsed_.left = std::max(0, destUsed_.left);
  destUsed_.top = std::max(0, destUsed_.top);
  destUsed_.right = std::min(destUsed_.right, destUsed_.left + 8192);
  destUsed_.bottom = std::min(destUsed_.bottom, destUsed_.top + 8192);

  port::MutexLock lock(mutex_);
  ++generation_;
  havePending_ = false;
  allRowsShown_ = true;
  // With no format yet, rowsShown_ is left as it was and allRowsShown_ stays true, so Draw copies
  // whole frames.
  if (w <= 0 || h <= 0) return;
  rowsShown_.assign(static_cast<size_t>(h), 0);
  const int dh = destUsed_.bottom - destUsed_.top;
  const VQSRect src = SourceRect(w, h);
  for (int y = 0; y < dh; ++y)
    rowsShown_[static_cast<size_t>(SourceRow(src, y, dh))] = 1;
  // True only when each of the h source rows is read by some destination row; otherwise Draw
  // copies just the marked rows.
  allRowsShown_ = std::count(rowsShown_.begin(), rowsShown_.end(), 1) == h;
}

VQSRect VideoRenderer::SourceRect(int w, int h) {
  VQSRect src = haveSource_ ? source_ : VQSRect{0, 0, w, h};
  // Keeps at least one column and one row inside the frame. For example, left -10 and right 5000
  // on a 640-wide frame become 0 and 640.
  src.left = std::clamp(src.left, 0, w - 1);
  src.top = std::clamp(src.top, 0, h - 1);
  src.right = std::clamp(src.right, src.left + 1, w);
  src.bottom = std::clamp(src.bottom, src.top + 1, h);
  return src;
}

bool VideoRenderer::Draw(const uint8_t* frame, int stride, bool topDown) {
  if (!frame) return false;
  port::MutexLock lock(mutex_);
  ++drawCount_;
  // The count rises even when not drawing, so DrawCount reflects every call with a non-null frame.
  if (!drawing_) return true;
  const int w = format_.width(), h = format_.height();
  // A non-positive stride means rows of exactly width pixels. An odd stride is refused.
  if (stride <= 0) stride = w;
  if (stride < w || (stride & 1)) return false;
  // The frame's real layout has rows of stride pixels; only width of them
  // are shown. The copy is all the capture thread pays for the preview.
  const FrameFormat layout(format_.code(), stride, h);
  pending_.resize(layout.FrameBytes());
  // Rows are copied selectively only when rowsShown_ matches this height. Rows left uncopied keep
  // older bytes, which no destination row reads.
  if (allRowsShown_ || rowsShown_.size() != static_cast<size_t>(h)) {
    memcpy(pending_.data(), frame, layout.FrameBytes());
  } else {
    CopyShownRows(layout, frame, !topDown);
  }
  // An undrawn frame that gets overwritten counts as dropped.
  if (havePending_) ++stats_.dropped;
  havePending_ = true;
  pendingStride_ = stride;
  pendingTopDown_ = topDown;
  wake_.Signal();
  return true;
}

void VideoRenderer::CopyShownRows(const FrameFormat& layout,
                                  const uint8_t* frame, bool bottomUp) {
  const int h = layout.height();
  for (int p = 0; p < layout.PlaneCount(); ++p) {
    const size_t rowBytes = layout.RowBytes(p, layout.width());
    const size_t offset = layout.PlaneOffset(p);
    int copied = -1;
    for (int y = 0; y < h; ++y) {
      if (!rowsShown_[static_cast<size_t>(y)]) continue;
      // A 4:2:0 chroma row serves display rows y and y + 1.
      int row = layout.PlaneRow(p, y, bottomUp);
      if (row < 0) row = layout.PlaneRow(p, y - 1, bottomUp);
      if (row == copied) continue;
      const size_t at = offset + static_cast<size_t>(row) * rowBytes;
      memcpy(pending_.data() + at, frame + at, rowBytes);
      copied = row;
    }
  }
}

void VideoRenderer::RunDrawThread() {
  // The frame being drawn: only this thread touches it; it changes places
  // with the mailbox's buffer, so no frame is copied twice.
  std::vector<uint8_t> work;
  for (;;) {
    FrameFormat format;
    uint64_t generation = 0;
    int stride = 0;
    bool topDown = true;
    {
      port::MutexLock lock(mutex_);
      while (!stop_ && !havePending_) wake_.Wait();
      if (stop_) return;
      // After the swap, the capture thread's next Draw reuses the old work buffer.
      work.swap(pending_);
      havePending_ = false;
      format = format_;
      generation = generation_;
      stride = pendingStride_;
      topDown = pendingTopDown_;
    }
    const double cpu0 = ThreadCpuSeconds();
    bool drawn = false;
    {
      port::MutexLock targetLock(targetMutex_);
      bool current = false;
      {
        port::MutexLock lock(mutex_);
        // Checked again under targetMutex_: a Reset or SetPosition after the frame was taken
        // changes generation_, so the frame is skipped, though its CPU time still counts.
        current = generation == generation_ && !stop_;
      }
      if (current && target_.IsOpen()) {
        // The stride serves as the layout width for addressing, while format.width() is how many
        // columns are shown.
        DrawPicture(FrameFormat(format.code(), stride, format.height()),
                    format.width(), format.height(), work.data(), topDown);
        drawn = true;
      }
    }
    const double cpu = ThreadCpuSeconds() - cpu0;
    port::MutexLock lock(mutex_);
    if (drawn) ++stats_.drawn;
    stats_.drawThreadCpuSeconds += cpu;
  }
}

void VideoRenderer::DrawPicture(const FrameFormat& layout, int w, int h,
                                const uint8_t* frame, bool topDown) {
  const VQSRect src = SourceRect(w, h);
  const int dw = destUsed_.right - destUsed_.left,
            dh = destUsed_.bottom - destUsed_.top;
  if (dw <= 0 || dh <= 0) return;
  const int sw = src.right - src.left;

  columnMap_.resize(static_cast<size_t>(dw));
  for (int x = 0; x < dw; ++x)
    columnMap_[x] =
        src.left + static_cast<int>(static_cast<int64_t>(x) * sw / dw);
  uint8_t* out = target_.Buffer(dw, dh);
  const bool bottomUp = !topDown;
  // Scratch is sized for the stride width, the widest span the SIMD path can convert.
  if (rowScratch_.size() < RowScratchPixels(layout.width()))
    rowScratch_.resize(RowScratchPixels(layout.width()));
  int converted = -1;
  for (int y = 0; y < dh; ++y) {
    const int sy = SourceRow(src, y, dh);
    uint32_t* dst =
        reinterpret_cast<uint32_t*>(out + static_cast<size_t>(y) * dw * 4);
    // When enlarging, consecutive destination rows share a source row, so the row above is copied
    // instead of converted again.
    if (sy == converted) {
      memcpy(dst, dst - dw,
             static_cast<size_t>(dw) * 4);  // enlarged: repeat the row
    } else {
      // Falls back to the scalar conversion when the kernel is kScalar or the code is RGB.
      if (!ScaledRowToBgrxSimd(rowKernel_, layout, frame, sy, bottomUp,
                               columnMap_.data(), dw, rowScratch_.data(), dst))
        layout.ScaledRowToBgrx(frame, sy, bottomUp, columnMap_.data(), dw, dst);
      converted = sy;
    }
  }
  havePicture_ = true;
  target_.Put(destUsed_.left, destUsed_.top);
}

bool VideoRenderer::Repaint() {
  port::MutexLock lock(targetMutex_);
  // Returns false when nothing has been drawn since the last Reset.
  if (!havePicture_) return false;
  target_.Put(destUsed_.left, destUsed_.top);
  return true;
}

int VideoRenderer::DrawCount() {
  port::MutexLock lock(mutex_);
  return drawCount_;
}

VideoRenderer::Stats VideoRenderer::GetStats() {
  port::MutexLock lock(mutex_);
  return stats_;
}

bool VideoRenderer::Shutdown() {
  std::thread thread;
  {
    port::MutexLock lock(mutex_);
    // stop_ ends the draw thread's wait loop, and with drawing_ false, later Draw calls only count
    // frames.
    stop_ = true;
    drawing_ = false;
    havePending_ = false;
    // The thread is moved out under the lock and joined outside it, because the draw thread needs
    // mutex_ to see stop_ and exit.
    thread.swap(thread_);
    wake_.SignalAll();
  }
  if (thread.joinable()) thread.join();
  return true;
}

}  // namespace vqs
