// The preview renderer: converts each frame to BGRX, scales it (nearest
// pixel) to its rectangle of the window and puts it there through its own
// X connection. Draw only copies the frame into a one-frame mailbox and
// returns; a draw thread of the renderer's own converts, scales and puts,
// so the capture thread never waits for the X server. A newer frame
// replaces one not drawn yet: the preview shows the latest picture, never a
// queue. Without a display it only counts the frames and runs no thread.
#ifndef KESTRIUM_CAPTURE_RENDER_VIDEO_RENDERER_H_
#define KESTRIUM_CAPTURE_RENDER_VIDEO_RENDERER_H_

#include <cstdint>
#include <thread>
#include <vector>

#include "handle_object.h"
#include "libvqstream2.h"
#include "port/mutex.h"
#include "port/thread_annotations.h"
#include "render/pixel_format.h"
#include "render/render_rows.h"
#include "render/xcb_target.h"

namespace vqs {

class VideoRenderer : public HandleObject {
 public:
  VideoRenderer() = default;
  ~VideoRenderer() override;
  VideoRenderer(const VideoRenderer&) = delete;
  VideoRenderer& operator=(const VideoRenderer&) = delete;

  // False for an unknown colour code or a size that is not even and within
  // 4096 x 4096. A frame handed over and not drawn yet is dropped.
  bool Reset(VQSWindow window, int code, int width, int height)
      EXCLUDES(targetMutex_, mutex_);
  // Like Reset, drops a frame not drawn yet: it was copied for the old
  // rectangles.
  bool SetPosition(const VQSRect* source, const VQSRect* dest)
      EXCLUDES(targetMutex_);
  // Copies the frame for the draw thread and returns.
  bool Draw(const uint8_t* frame, int stride, bool topDown) EXCLUDES(mutex_);
  // Puts the last picture drawn again, before returning.
  bool Repaint() EXCLUDES(targetMutex_);
  // Draw calls, drawn or not.
  int DrawCount() EXCLUDES(mutex_);
  // Stops and joins the draw thread; nothing is drawn once it returns.
  bool Shutdown() override EXCLUDES(targetMutex_, mutex_);

  struct Stats {
    int drawn = 0;    // pictures the draw thread put
    int dropped = 0;  // frames replaced in the mailbox before being drawn
    double drawThreadCpuSeconds = 0;
  };
  Stats GetStats() EXCLUDES(mutex_);

 private:
  // Works out destUsed_ and the frame rows it shows (rowsShown_), and
  // drops a frame copied for the old ones.
  void UpdateDestination() REQUIRES(targetMutex_);
  // The part of a width x height frame shown: source_ within the frame.
  VQSRect SourceRect(int width, int height) REQUIRES(targetMutex_);
  // The row shown at destination row y of `dh`, within `src`.
  static int SourceRow(const VQSRect& src, int y, int dh) {
    return src.top + static_cast<int>(static_cast<int64_t>(y) *
                                      (src.bottom - src.top) / dh);
  }
  // Copies the planes' rows of the shown display rows of frame (laid out
  // as `layout`) into pending_.
  void CopyShownRows(const FrameFormat& layout, const uint8_t* frame,
                     bool bottomUp) REQUIRES(mutex_);
  void RunDrawThread() EXCLUDES(targetMutex_, mutex_);
  // Converts and scales `frame` (laid out as `layout`, shown `width` x
  // `height`) into the target's buffer and puts it.
  void DrawPicture(const FrameFormat& layout, int width, int height,
                   const uint8_t* frame, bool topDown) REQUIRES(targetMutex_);

  // Lock order: targetMutex_ before mutex_. targetMutex_ is held by the draw
  // thread while it converts and puts, and by the GUI thread while it
  // reopens, moves or repaints; the capture thread never takes it. mutex_
  // is a leaf held briefly: the mailbox and the counters.
  port::Mutex targetMutex_ ACQUIRED_BEFORE(mutex_);
  VQSWindow window_ GUARDED_BY(targetMutex_) = 0;
  XcbTarget target_ GUARDED_BY(targetMutex_);
  bool haveSource_ GUARDED_BY(targetMutex_) = false;
  VQSRect source_ GUARDED_BY(targetMutex_) = {};
  bool haveDest_ GUARDED_BY(targetMutex_) = false;
  VQSRect dest_ GUARDED_BY(targetMutex_) = {};
  // The rectangle drawn: dest_ or the whole window.
  VQSRect destUsed_ GUARDED_BY(targetMutex_) = {};
  // Destination column -> source column.
  std::vector<int> columnMap_ GUARDED_BY(targetMutex_);
  // The SIMD kernel chosen for this processor (KESTRIUM_CPU_DISABLE can
  // hold it back) and the source row it converts into before the column
  // map picks the shown pixels.
  const RowKernel rowKernel_ = SelectedRowKernel();
  std::vector<uint32_t> rowScratch_ GUARDED_BY(targetMutex_);
  bool havePicture_ GUARDED_BY(targetMutex_) = false;

  port::Mutex mutex_;
  port::CondVar wake_{&mutex_};
  FrameFormat format_ GUARDED_BY(mutex_);
  // Raised by every Reset and move: a frame taken before is not drawn
  // after it.
  uint64_t generation_ GUARDED_BY(mutex_) = 0;
  // Per display row of the frame: 1 when the destination shows it. Draw
  // copies only those rows (two of three when 1080 rows fill 720).
  std::vector<uint8_t> rowsShown_ GUARDED_BY(mutex_);
  bool allRowsShown_ GUARDED_BY(mutex_) = true;
  // True while the target is open: Draw hands frames over, else only counts.
  bool drawing_ GUARDED_BY(mutex_) = false;
  bool stop_ GUARDED_BY(mutex_) = false;
  // The mailbox: the newest frame not drawn yet, rows of pendingStride_.
  std::vector<uint8_t> pending_ GUARDED_BY(mutex_);
  bool havePending_ GUARDED_BY(mutex_) = false;
  int pendingStride_ GUARDED_BY(mutex_) = 0;
  bool pendingTopDown_ GUARDED_BY(mutex_) = true;
  int drawCount_ GUARDED_BY(mutex_) = 0;
  Stats stats_ GUARDED_BY(mutex_);
  // Started by the first Reset that opens a target; joined by Shutdown.
  std::thread thread_ GUARDED_BY(mutex_);
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_RENDER_VIDEO_RENDERER_H_
