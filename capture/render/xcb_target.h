// The renderer's own X connection to the window it draws into: image
// upload through MIT-SHM when the server offers it, else plain PutImage in
// chunks. Only 24- and 32-bit TrueColor windows with 32-bit little-endian
// pixels (what X servers on x86 give) are drawn into.
#ifndef KESTRIUM_CAPTURE_RENDER_XCB_TARGET_H_
#define KESTRIUM_CAPTURE_RENDER_XCB_TARGET_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "libvqstream2.h"

struct xcb_connection_t;

namespace vqs {

// True when drawing is wanted at all: an X display is named and Qt does not
// run on its offscreen platform.
bool DisplayWanted();

// The RandR output that shows the window's centre, hashed to 16 bytes.
bool MonitorIdFromWindow(VQSWindow window, VQS_GUID* guid);

class XcbTarget {
 public:
  XcbTarget() = default;
  ~XcbTarget();
  XcbTarget(const XcbTarget&) = delete;
  XcbTarget& operator=(const XcbTarget&) = delete;

  // Connects and checks the window. False (and nothing open) when there is
  // no display, the window does not exist or its pixels are not 32-bit.
  bool Open(VQSWindow window);
  void Close();
  bool IsOpen() const { return conn_ != nullptr; }
  bool WindowSize(int* w, int* h);
  // A buffer of width x height BGRX pixels to draw into (shared memory when
  // available), valid until the next call or Close.
  uint8_t* Buffer(int width, int height);
  // Puts the buffer at (x, y) of the window and waits until the server has
  // read it. A window that has gone meanwhile is no error to the caller.
  void Put(int x, int y);

 private:
  void FreeShm();
  void DrainEvents();

  xcb_connection_t* conn_ = nullptr;
  uint32_t window_ = 0;
  uint32_t gc_ = 0;
  uint8_t depth_ = 0;
  bool shmAvailable_ = false;
  uint32_t shmSeg_ = 0;
  uint8_t* shmAddr_ = nullptr;
  size_t shmBytes_ = 0;
  std::vector<uint8_t> plain_;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_RENDER_XCB_TARGET_H_
