/*
 * Opens a private X connection to one window, checks that its pixels are 32-bit little-endian at
 * depth 24 or 32, and uploads images into it. Buffer hands out a shared-memory segment attached to
 * the server when MIT-SHM answers, else a plain vector. Put then sends that buffer with
 * ShmPutImage, or with PutImage in chunks under the request limit, and waits on a round trip so
 * the buffer can be written again. Callers go Open, then Buffer and Put per picture, then Close,
 * which the destructor and a later Open also run. MonitorIdFromWindow uses its own short-lived
 * connection and hashes the name of the RandR output under the window's centre into a GUID.
 */
#include "render/xcb_target.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vqs {

namespace {

// Frees an xcb reply when it goes out of scope.
template <class T>
struct Reply {
  T* p;
  explicit Reply(T* reply) : p(reply) {}
  // free, not delete: xcb replies are allocated with malloc, and free of null does nothing, so a
  // failed request needs no check before the reply goes out of scope.
  ~Reply() { free(p); }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// FNV-1a over the bytes of s from the given seed: each byte is XORed in, then the hash is
// multiplied by the 64-bit FNV prime; the same name with a different seed gives a different value.
uint64_t Fnv1a(const std::string& s, uint64_t seed) {
  uint64_t h = seed;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

// Searches the setup's screens for the one whose root is root; a null result makes Open fail.
xcb_screen_t* ScreenOfRoot(xcb_connection_t* c, xcb_window_t root) {
  for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem;
       xcb_screen_next(&it)) {
    if (it.data->root == root) return it.data;
  }
  return nullptr;
}

}  // namespace

bool DisplayWanted() {
  const char* display = getenv("DISPLAY");
  if (!display || !*display) return false;
  const char* qpa = getenv("QT_QPA_PLATFORM");
  // Only the first 9 characters are compared, so any platform name beginning with "offscreen"
  // turns drawing off.
  return !(qpa && strncmp(qpa, "offscreen", 9) == 0);
}

bool MonitorIdFromWindow(VQSWindow window, VQS_GUID* guid) {
  // The GUID is zeroed first so every false return leaves it zeroed; a null guid, window 0 or no
  // wanted display fails before any connection is made.
  if (guid) memset(guid, 0, sizeof *guid);
  if (!guid || window == 0 || !DisplayWanted()) return false;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  bool found = false;
  // A connection that failed still has to be passed to xcb_disconnect, so this path falls through
  // to the single disconnect at the end.
  if (!xcb_connection_has_error(c)) {
    const xcb_window_t w = static_cast<xcb_window_t>(window);
    Reply<xcb_get_geometry_reply_t> geo(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
    const xcb_query_extension_reply_t* randr =
        xcb_get_extension_data(c, &xcb_randr_id);
    if (geo && randr && randr->present) {
      // The window's centre, translated to root coordinates, is the point tested against each
      // CRTC; e.g. a 640 x 480 window gives its point (320, 240).
      Reply<xcb_translate_coordinates_reply_t> pos(
          xcb_translate_coordinates_reply(
              c,
              xcb_translate_coordinates(c, w, geo->root, geo->width / 2,
                                        geo->height / 2),
              nullptr));
      Reply<xcb_randr_get_screen_resources_current_reply_t> res(
          xcb_randr_get_screen_resources_current_reply(
              c, xcb_randr_get_screen_resources_current(c, geo->root),
              nullptr));
      if (pos && res) {
        const xcb_randr_crtc_t* crtcs =
            xcb_randr_get_screen_resources_current_crtcs(res.p);
        const int n =
            xcb_randr_get_screen_resources_current_crtcs_length(res.p);
        // The first active CRTC whose rectangle holds the centre wins; CRTCs with width 0 or no
        // outputs are off and skipped. The test is half-open: a CRTC at x 1920 with width 1920
        // covers x 1920 to 3839.
        for (int i = 0; i < n && !found; ++i) {
          Reply<xcb_randr_get_crtc_info_reply_t> crtc(
              xcb_randr_get_crtc_info_reply(
                  c,
                  xcb_randr_get_crtc_info(c, crtcs[i], res->config_timestamp),
                  nullptr));
          if (!crtc || crtc->width == 0 ||
              xcb_randr_get_crtc_info_outputs_length(crtc.p) == 0)
            continue;
          const int x = pos->dst_x, y = pos->dst_y;
          if (x < crtc->x || y < crtc->y || x >= crtc->x + crtc->width ||
              y >= crtc->y + crtc->height)
            continue;
          // Only the CRTC's first output is used, so when outputs are mirrored the GUID follows
          // that one's name.
          const xcb_randr_output_t output =
              xcb_randr_get_crtc_info_outputs(crtc.p)[0];
          Reply<xcb_randr_get_output_info_reply_t> info(
              xcb_randr_get_output_info_reply(
                  c,
                  xcb_randr_get_output_info(c, output, res->config_timestamp),
                  nullptr));
          if (!info) continue;
          const std::string name(
              reinterpret_cast<const char*>(
                  xcb_randr_get_output_info_name(info.p)),
              static_cast<size_t>(
                  xcb_randr_get_output_info_name_length(info.p)));
          // Two hashes of the name with different seeds fill the 16 bytes: the first gives data1
          // (bits 32 to 63), data2 (bits 16 to 31) and data3 (bits 0 to 15), and the second gives
          // data4, lowest byte first.
          const uint64_t a = Fnv1a(name, 0xcbf29ce484222325ull);
          const uint64_t b = Fnv1a(name, 0x84222325cbf29ce4ull);
          guid->data1 = static_cast<uint32_t>(a >> 32);
          guid->data2 = static_cast<uint16_t>(a >> 16);
          guid->data3 = static_cast<uint16_t>(a);
          for (int k = 0; k < 8; ++k)
            guid->data4[k] = static_cast<uint8_t>(b >> (8 * k));
          found = true;
        }
      }
    }
  }
  xcb_disconnect(c);
  return found;
}

XcbTarget::~XcbTarget() { Close(); }

bool XcbTarget::Open(VQSWindow window) {
  // Close runs first, so a failed Open leaves nothing open even when a connection existed before;
  // ids above 32 bits are rejected because X resource ids are 32-bit.
  Close();
  if (window == 0 || window > 0xFFFFFFFFu || !DisplayWanted()) return false;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  const xcb_window_t w = static_cast<xcb_window_t>(window);
  Reply<xcb_get_geometry_reply_t> geo(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
  bool ok = false;
  // The window must have depth 24 or 32, the server must order image bytes least significant
  // first, and a pixmap format of that depth must use 32 bits per pixel; only then do the 4-byte
  // pixels in Buffer match the server's layout as they are.
  if (geo && (geo->depth == 24 || geo->depth == 32) &&
      xcb_get_setup(c)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) {
    for (auto it = xcb_setup_pixmap_formats_iterator(xcb_get_setup(c)); it.rem;
         xcb_format_next(&it)) {
      if (it.data->depth == geo->depth && it.data->bits_per_pixel == 32)
        ok = true;
    }
  }
  if (!ok || !ScreenOfRoot(c, geo->root)) {
    xcb_disconnect(c);
    return false;
  }
  // From here on the target counts as open, because IsOpen checks only conn_.
  conn_ = c;
  window_ = w;
  depth_ = geo->depth;
  gc_ = xcb_generate_id(c);
  // A default graphics context on the window, used by every Put and freed by Close.
  xcb_create_gc(c, gc_, w, 0, nullptr);
  const xcb_query_extension_reply_t* shm =
      xcb_get_extension_data(c, &xcb_shm_id);
  // Shared memory is tried only when the extension is present and answers a version query; Buffer
  // can still turn it off later.
  if (shm && shm->present) {
    Reply<xcb_shm_query_version_reply_t> v(
        xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
    shmAvailable_ = static_cast<bool>(v);
  }
  return true;
}

// The server-side segment is detached only while a connection exists, and the local mapping is
// detached either way; shmBytes_ 0 makes the next Buffer allocate again.
void XcbTarget::FreeShm() {
  if (shmAddr_) {
    if (conn_) xcb_shm_detach(conn_, shmSeg_);
    shmdt(shmAddr_);
    shmAddr_ = nullptr;
    shmBytes_ = 0;
  }
}

void XcbTarget::Close() {
  // Returns early when nothing is open, so running Close again, as the destructor does, is
  // harmless.
  if (!conn_) return;
  // Shared memory is freed while the connection is still up, and the flush sends the detach and
  // FreeGC before the disconnect; shmAvailable_ is reset so the next Open decides again.
  FreeShm();
  xcb_free_gc(conn_, gc_);
  xcb_flush(conn_);
  xcb_disconnect(conn_);
  conn_ = nullptr;
  shmAvailable_ = false;
  plain_.clear();
}

// Asks the server on each call, a round trip, so the size follows the window as it is resized;
// false when nothing is open or the window has gone.
bool XcbTarget::WindowSize(int* w, int* h) {
  if (!conn_) return false;
  Reply<xcb_get_geometry_reply_t> geo(
      xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, window_), nullptr));
  if (!geo) return false;
  *w = geo->width;
  *h = geo->height;
  return true;
}

uint8_t* XcbTarget::Buffer(int width, int height) {
  width_ = width;
  height_ = height;
  // Four bytes per pixel, e.g. 1280 x 720 needs 3,686,400 bytes. width_ and height_ are set first,
  // so Put uses this size whichever buffer is returned.
  const size_t bytes = static_cast<size_t>(width) * height * 4;
  if (shmAvailable_ && conn_) {
    // An existing segment at least this large is reused, so a smaller picture never reallocates; a
    // larger one frees the segment and makes a new one.
    if (shmAddr_ && shmBytes_ >= bytes) return shmAddr_;
    FreeShm();
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id >= 0) {
      void* addr = shmat(id, nullptr, 0);
      if (addr != reinterpret_cast<void*>(-1)) {
        shmSeg_ = xcb_generate_id(conn_);
        xcb_void_cookie_t ck = xcb_shm_attach_checked(
            conn_, shmSeg_, static_cast<uint32_t>(id), 0);
        // The checked attach waits for the server's answer, so a refused attach is seen here and
        // not as a later event.
        xcb_generic_error_t* err = xcb_request_check(conn_, ck);
        shmctl(id, IPC_RMID, nullptr);  // goes away once both sides detach
        // On failure the error reply is freed and the local mapping detached, then shared memory
        // is turned off below.
        if (!err) {
          shmAddr_ = static_cast<uint8_t*>(addr);
          shmBytes_ = bytes;
          return shmAddr_;
        }
        free(err);
        shmdt(addr);
      } else {
        shmctl(id, IPC_RMID, nullptr);
      }
    }
    shmAvailable_ = false;  // e.g. a remote display: fall back for good
  }
  // The plain buffer is resized to exactly this picture; its old contents are not cleared.
  plain_.resize(bytes);
  return plain_.data();
}

void XcbTarget::Put(int x, int y) {
  // Does nothing when the target is not open or before a Buffer call with a positive size.
  if (!conn_ || width_ <= 0 || height_ <= 0) return;
  if (shmAddr_) {
    xcb_shm_put_image(conn_, window_, gc_, static_cast<uint16_t>(width_),
                      static_cast<uint16_t>(height_), 0, 0,
                      static_cast<uint16_t>(width_),
                      static_cast<uint16_t>(height_), static_cast<int16_t>(x),
                      static_cast<int16_t>(y), depth_,
                      XCB_IMAGE_FORMAT_Z_PIXMAP, 0, shmSeg_, 0);
  } else if (!plain_.empty()) {
    const size_t rowBytes = static_cast<size_t>(width_) * 4;
    // The request limit is counted in 4-byte units, and 64 bytes are kept back for the request
    // header. Whole rows go in each request, at least one: a limit of 262,140 units gives
    // 1,048,496 bytes, so 1280-pixel rows of 5,120 bytes go 204 at a time.
    const size_t maxBytes =
        static_cast<size_t>(xcb_get_maximum_request_length(conn_)) * 4 - 64;
    const int rowsPerPut = std::max(1, static_cast<int>(maxBytes / rowBytes));
    for (int row = 0; row < height_; row += rowsPerPut) {
      const int rows = std::min(rowsPerPut, height_ - row);
      // Each chunk is drawn row rows lower, at y + row, from the matching offset in plain_.
      xcb_put_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_,
                    static_cast<uint16_t>(width_), static_cast<uint16_t>(rows),
                    static_cast<int16_t>(x), static_cast<int16_t>(y + row), 0,
                    depth_, static_cast<uint32_t>(rowBytes * rows),
                    plain_.data() + row * rowBytes);
    }
  }
  // A round trip: the server has used the image (and the shared buffer may
  // be written again) once this reply is here.
  free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
  // Events and errors are discarded after each Put, so none of them pile up on this connection.
  DrainEvents();
}

void XcbTarget::DrainEvents() {
  // Errors such as BadDrawable for a window that has gone arrive here; they
  // only mean there is nothing to draw into any more.
  while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) free(e);
}

}  // namespace vqs
