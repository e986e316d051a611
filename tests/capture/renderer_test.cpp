// The renderer: without a display it only counts; under Xvfb the pixels it
// puts into a real window are read back with GetImage and compared with the
// frame they came from, for every colour code. Drawing happens on the
// renderer's own thread after Draw returns, so the checks wait for the
// window to show the picture; a server grabbed by the test stands for a
// slow display.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture_test_util.h"

extern char** environ;

namespace {

using capture_test::Frame;
using capture_test::FrameBytes;
using capture_test::FrameSink;
using capture_test::Library;
using capture_test::OpenVideo;
using capture_test::Pixel;
using capture_test::ReadPixel;

Frame CaptureOne(int code, int w, int h) {
  VQSVideoCaptureHandle dev = OpenVideo();
  EXPECT_EQ(VQS_SetVideoCaptureFormat(dev, code, w, h, 100000), 1);
  FrameSink sink(FrameBytes(code, w, h), 2);
  VQS_SetVideoCaptureCallback(dev, FrameSink::Callback, &sink);
  EXPECT_EQ(VQS_StartVideoCapture(dev), 1);
  EXPECT_TRUE(sink.WaitFor(2, 5000));
  VQS_CloseVideoCapture(dev);
  // The second frame: the first may be a flash.
  std::vector<Frame> frames = sink.Take();
  return capture_test::IsFlash(code, w, h, frames[0].bytes.data()) ? frames[1]
                                                                   : frames[0];
}

TEST(RendererTest, WithoutDisplayOnlyCounts) {
  Library lib;
  const Frame f = CaptureOne(3, 64, 48);
  VQSVideoRendererHandle r =
      VQS_CreateVideoRenderer(nullptr, 0, 3, 64, 48, 0, 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(VQS_VideoRendererRepaintRect(r, nullptr), 0);  // nothing drawn yet
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(VQS_VideoRendererDrawImage(r, f.bytes.data(), 64, 1), 1);
  EXPECT_EQ(VQS_GetVideoRendererDrawCount(r), 3);
  EXPECT_EQ(VQS_VideoRendererDrawImage(r, nullptr, 64, 1), 0);
  EXPECT_EQ(VQS_ResetVideoRenderer(r, nullptr, 0, 7, 63, 48, 0, 1),
            0);  // odd width
  EXPECT_EQ(VQS_ResetVideoRenderer(r, nullptr, 0, 9, 64, 48, 0, 1), 0);
  EXPECT_EQ(VQS_CreateVideoRenderer(nullptr, 0, 0, 64, 48, 0, 1), nullptr);
  VQS_GUID g;
  memset(&g, 0xAB, sizeof g);
  EXPECT_EQ(VQS_GetMonitorGUIDFromWindow(0, &g), 0);
  const VQS_GUID zero{};
  EXPECT_EQ(memcmp(&g, &zero, sizeof g), 0);
  EXPECT_EQ(VQS_DestroyVideoRenderer(r), 1);
}

// An Xvfb of its own, on the display number it picks itself (-displayfd),
// with QT_QPA_PLATFORM cleared so the renderer draws.
class XvfbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PROGRAM("Xvfb");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"Xvfb",       "-displayfd", "3",   "-screen", "0",
                          "640x480x24", "-nolisten",  "tcp", nullptr};
    ASSERT_EQ(posix_spawnp(&pid_, "Xvfb", &actions, nullptr,
                           const_cast<char**>(argv), environ),
              0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::seconds(10);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    while (number.find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < until) {
      char buf[16];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n > 0)
        number.append(buf, static_cast<size_t>(n));
      else if (n == 0)
        break;
      else
        usleep(10000);
    }
    close(fds[0]);
    ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb did not start";
    display_ = ":" + number.substr(0, number.find('\n'));
    const char* qpa = getenv("QT_QPA_PLATFORM");
    if (qpa) savedQpa_ = qpa;
    unsetenv("QT_QPA_PLATFORM");
    setenv("DISPLAY", display_.c_str(), 1);
    conn_ = xcb_connect(display_.c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(conn_));
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
  }

  void TearDown() override {
    if (conn_) xcb_disconnect(conn_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    unsetenv("DISPLAY");
    if (!savedQpa_.empty()) setenv("QT_QPA_PLATFORM", savedQpa_.c_str(), 1);
  }

  xcb_window_t MakeWindow(int w, int h, uint32_t background) {
    const xcb_window_t win = xcb_generate_id(conn_);
    const uint32_t values[] = {background};
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, win, screen_->root, 0, 0,
                      static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                      XCB_CW_BACK_PIXEL, values);
    xcb_map_window(conn_, win);
    free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    return win;
  }

  // The window's pixels as 0x00RRGGBB.
  std::vector<uint32_t> Grab(xcb_window_t win, int w, int h) {
    xcb_get_image_reply_t* img = xcb_get_image_reply(
        conn_,
        xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, win, 0, 0,
                      static_cast<uint16_t>(w), static_cast<uint16_t>(h), ~0u),
        nullptr);
    std::vector<uint32_t> px;
    if (!img) return px;
    const uint32_t* data =
        reinterpret_cast<const uint32_t*>(xcb_get_image_data(img));
    px.assign(data, data + static_cast<size_t>(w) * h);
    for (uint32_t& p : px) p &= 0xFFFFFF;
    free(img);
    return px;
  }

  // Grabs until the window's pixels pass `ready` (the draw thread puts them
  // a little after Draw returns) or 20 s have gone; the last grab.
  std::vector<uint32_t> GrabWhen(
      xcb_window_t win, int w, int h,
      const std::function<bool(const std::vector<uint32_t>&)>& ready) {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<uint32_t> px = Grab(win, w, h);
    while (!ready(px) && std::chrono::steady_clock::now() < until) {
      usleep(2000);
      px = Grab(win, w, h);
    }
    return px;
  }

  // Waits for the window (winW x winH) to show the frame scaled to the
  // rectangle (x0, y0, dw x dh), then compares.
  void ExpectWindowShows(xcb_window_t win, int winW, int winH, int x0, int y0,
                         int dw, int dh, int code, int w, int h,
                         const uint8_t* frame);

  void Clear(xcb_window_t win) {
    xcb_clear_area(conn_, 0, win, 0, 0, 0, 0);
    free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
  }

  // While grabbed the server serves this test's connection alone: every
  // request of the renderer's connection waits, as on a slow display.
  void GrabServer() {
    xcb_grab_server(conn_);
    free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
  }
  void UngrabServer() {
    xcb_ungrab_server(conn_);
    xcb_flush(conn_);
  }

  pid_t pid_ = -1;
  std::string display_;
  std::string savedQpa_;
  xcb_connection_t* conn_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
};

// Pixels of the window's rectangle (x0, y0, dw x dh) that differ by more
// than rounding from the frame pixel they show (nearest, as scaled); the
// first few are reported when `report`.
int CountMismatches(const std::vector<uint32_t>& win, int winW, int x0, int y0,
                    int dw, int dh, int code, int w, int h,
                    const uint8_t* frame, bool report) {
  if (win.empty()) return 1;
  int mismatches = 0;
  for (int wy = 0; wy < dh; wy += 3) {
    for (int wx = 0; wx < dw; wx += 3) {
      const int x = wx * w / dw, y = wy * h / dh;
      const Pixel p = ReadPixel(code, w, h, frame, x, y);
      const uint32_t q = win[static_cast<size_t>(y0 + wy) * winW + x0 + wx];
      const int r = (q >> 16) & 0xFF, g = (q >> 8) & 0xFF, b = q & 0xFF;
      if (std::abs(r - p.r) > 2 || std::abs(g - p.g) > 2 ||
          std::abs(b - p.b) > 2) {
        if (++mismatches < 5 && report)
          ADD_FAILURE() << "code " << code << " at " << x << "," << y
                        << ": window " << std::hex << q << " frame " << std::dec
                        << p.r << "," << p.g << "," << p.b;
      }
    }
  }
  return mismatches;
}

void XvfbTest::ExpectWindowShows(xcb_window_t win, int winW, int winH, int x0,
                                 int y0, int dw, int dh, int code, int w, int h,
                                 const uint8_t* frame) {
  const std::vector<uint32_t> px =
      GrabWhen(win, winW, winH, [&](const std::vector<uint32_t>& p) {
        return CountMismatches(p, winW, x0, y0, dw, dh, code, w, h, frame,
                               false) == 0;
      });
  EXPECT_EQ(CountMismatches(px, winW, x0, y0, dw, dh, code, w, h, frame, true),
            0)
      << "code " << code;
}

TEST_F(XvfbTest, FramesOfEveryCodeArriveInTheWindow) {
  Library lib;
  const int fw = 160, fh = 120;
  const xcb_window_t win = MakeWindow(320, 240, 0x00FF00);
  for (int code = 1; code <= 8; ++code) {
    const Frame f = CaptureOne(code, fw, fh);
    VQSVideoRendererHandle r =
        VQS_CreateVideoRenderer(nullptr, win, code, fw, fh, 0, 1);
    ASSERT_NE(r, nullptr);
    // No position yet: the whole window, enlarged 2x; then shrunk to two
    // thirds, where only some rows of the frame are shown (and handed
    // over). The last picture goes first, so only this one can match.
    for (const VQSRect& dest :
         {VQSRect{0, 0, 320, 240}, VQSRect{0, 0, 106, 80}}) {
      if (dest.right != 320) {
        ASSERT_EQ(VQS_SetVideoRendererPosition(r, nullptr, &dest), 1);
      }
      Clear(win);
      ASSERT_EQ(
          VQS_VideoRendererDrawImage(r, f.bytes.data(), fw, code <= 2 ? 0 : 1),
          1);
      ExpectWindowShows(win, 320, 240, 0, 0, dest.right, dest.bottom, code, fw,
                        fh, f.bytes.data());
    }
    VQS_DestroyVideoRenderer(r);
  }
}

TEST_F(XvfbTest, PositionRepaintAndAVanishedWindow) {
  Library lib;
  const int fw = 160, fh = 120;
  const xcb_window_t win = MakeWindow(320, 240, 0x00FF00);
  const Frame f = CaptureOne(7, fw, fh);
  VQSVideoRendererHandle r =
      VQS_CreateVideoRenderer(nullptr, win, 7, fw, fh, 0, 1);
  const VQSRect quarter{160, 120, 320, 240};
  ASSERT_EQ(VQS_SetVideoRendererPosition(r, nullptr, &quarter), 1);
  ASSERT_EQ(VQS_VideoRendererDrawImage(r, f.bytes.data(), fw, 1), 1);
  ExpectWindowShows(win, 320, 240, 160, 120, fw, fh, 7, fw, fh, f.bytes.data());
  EXPECT_EQ(Grab(win, 320, 240)[10 * 320 + 10],
            0x00FF00u);  // outside the rectangle: untouched

  // Repaint puts the last picture again after the window was cleared.
  xcb_clear_area(conn_, 0, win, 0, 0, 320, 240);
  ASSERT_EQ(Grab(win, 320, 240)[200 * 320 + 200], 0x00FF00u);
  ASSERT_EQ(VQS_VideoRendererRepaintRect(r, nullptr), 1);
  // Repaint puts before it returns: no waiting for the draw thread.
  EXPECT_EQ(CountMismatches(Grab(win, 320, 240), 320, 160, 120, fw, fh, 7, fw,
                            fh, f.bytes.data(), true),
            0);

  VQS_GUID a, b;
  const int found = VQS_GetMonitorGUIDFromWindow(win, &a);
  EXPECT_EQ(VQS_GetMonitorGUIDFromWindow(win, &b), found);
  EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);  // stable
  const VQS_GUID zero{};
  if (found) {
    EXPECT_NE(memcmp(&a, &zero, sizeof a), 0);
  }

  // The window goes away under the renderer: drawing stays harmless.
  xcb_destroy_window(conn_, win);
  xcb_flush(conn_);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(VQS_VideoRendererDrawImage(r, f.bytes.data(), fw, 1), 1);
  EXPECT_EQ(VQS_VideoRendererRepaintRect(r, nullptr), 1);
  EXPECT_EQ(VQS_GetVideoRendererDrawCount(r), 4);
  EXPECT_EQ(VQS_GetMonitorGUIDFromWindow(win, &a), 0);
  EXPECT_EQ(VQS_DestroyVideoRenderer(r), 1);
}

// A Reset forgets the picture (it was of the old format and place) until
// the next frame is drawn.
TEST_F(XvfbTest, RepaintAfterResetWaitsForANewPicture) {
  Library lib;
  const int fw = 160, fh = 120;
  const xcb_window_t win = MakeWindow(fw, fh, 0x00FF00);
  const Frame f = CaptureOne(7, fw, fh);
  const Frame g = CaptureOne(3, fw, fh);
  VQSVideoRendererHandle r =
      VQS_CreateVideoRenderer(nullptr, win, 7, fw, fh, 0, 1);
  ASSERT_EQ(VQS_VideoRendererDrawImage(r, f.bytes.data(), fw, 1), 1);
  ExpectWindowShows(win, fw, fh, 0, 0, fw, fh, 7, fw, fh, f.bytes.data());
  ASSERT_EQ(VQS_ResetVideoRenderer(r, nullptr, win, 3, fw, fh, 0, 1), 1);
  EXPECT_EQ(VQS_VideoRendererRepaintRect(r, nullptr), 0);
  Clear(win);
  ASSERT_EQ(VQS_VideoRendererDrawImage(r, g.bytes.data(), fw, 1), 1);
  ExpectWindowShows(win, fw, fh, 0, 0, fw, fh, 3, fw, fh, g.bytes.data());
  Clear(win);
  EXPECT_EQ(VQS_VideoRendererRepaintRect(r, nullptr), 1);
  EXPECT_EQ(CountMismatches(Grab(win, fw, fh), fw, 0, 0, fw, fh, 3, fw, fh,
                            g.bytes.data(), true),
            0);
  VQS_DestroyVideoRenderer(r);
}

TEST_F(XvfbTest, OffscreenPlatformDrawsNothing) {
  Library lib;
  const xcb_window_t win = MakeWindow(64, 48, 0x00FF00);
  const Frame f = CaptureOne(3, 64, 48);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  VQSVideoRendererHandle r =
      VQS_CreateVideoRenderer(nullptr, win, 3, 64, 48, 0, 1);
  ASSERT_EQ(VQS_VideoRendererDrawImage(r, f.bytes.data(), 64, 1), 1);
  unsetenv("QT_QPA_PLATFORM");
  EXPECT_EQ(VQS_GetVideoRendererDrawCount(r), 1);
  for (uint32_t p : Grab(win, 64, 48)) ASSERT_EQ(p, 0x00FF00u);
  VQS_DestroyVideoRenderer(r);
}

// Known YUV values and the colour the preview has always shown for them
// (BT.601 limited range, rounded down, saturated).
struct Swatch {
  uint8_t y, u, v;
  uint32_t rgb;
};
constexpr Swatch kSwatches[] = {
    {16, 128, 128, 0x000000},  {235, 128, 128, 0xFFFFFF},
    {128, 128, 128, 0x828282}, {81, 90, 240, 0xFF0000},
    {150, 100, 170, 0xDF8564}, {60, 200, 30, 0x0067C4},
    {200, 60, 220, 0xFFA64D},  {110, 140, 120, 0x616F86},
};
constexpr int kBand = 8;  // columns per swatch
constexpr int kSwatchW =
    kBand * static_cast<int>(sizeof kSwatches / sizeof kSwatches[0]);
constexpr int kSwatchH = 4;

// A frame of code 3..8 whose columns [8i, 8i + 8) hold swatch i.
std::vector<uint8_t> SwatchFrame(int code, int shift) {
  const int w = kSwatchW, h = kSwatchH;
  std::vector<uint8_t> f(FrameBytes(code, w, h));
  const auto at = [shift](int x) {
    return kSwatches[(x / kBand + shift) % (w / kBand)];
  };
  if (code <= 6) {
    // Byte offsets of Y0, U, Y1, V in a pair.
    static const int order[4][4] = {
        {0, 1, 2, 3}, {0, 3, 2, 1}, {1, 0, 3, 2}, {1, 2, 3, 0}};
    const int* o = order[code - 3];
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; x += 2) {
        uint8_t* p = &f[(static_cast<size_t>(y) * w + x) * 2];
        const Swatch s = at(x);
        p[o[0]] = p[o[2]] = s.y;
        p[o[1]] = s.u;
        p[o[3]] = s.v;
      }
    }
    return f;
  }
  const size_t luma = static_cast<size_t>(w) * h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) f[static_cast<size_t>(y) * w + x] = at(x).y;
  for (int y = 0; y < h / 2; ++y) {
    for (int x = 0; x < w / 2; ++x) {
      const Swatch s = at(2 * x);
      if (code == 7) {
        f[luma + static_cast<size_t>(y) * (w / 2) + x] = s.u;
        f[luma + luma / 4 + static_cast<size_t>(y) * (w / 2) + x] = s.v;
      } else {
        f[luma + static_cast<size_t>(y) * w + 2 * x] = s.u;
        f[luma + static_cast<size_t>(y) * w + 2 * x + 1] = s.v;
      }
    }
  }
  return f;
}

bool ShowsSwatches(const std::vector<uint32_t>& px, int shift) {
  if (px.size() != static_cast<size_t>(kSwatchW) * kSwatchH) return false;
  for (size_t i = 0; i < px.size(); ++i) {
    const int x = static_cast<int>(i % kSwatchW);
    if (px[i] != kSwatches[(x / kBand + shift) % (kSwatchW / kBand)].rgb)
      return false;
  }
  return true;
}

TEST_F(XvfbTest, YuvCodesShowTheirPinnedColours) {
  Library lib;
  const xcb_window_t win = MakeWindow(kSwatchW, kSwatchH, 0x00FF00);
  for (int code = 3; code <= 8; ++code) {
    SCOPED_TRACE(code);
    const std::vector<uint8_t> f = SwatchFrame(code, 0);
    VQSVideoRendererHandle r =
        VQS_CreateVideoRenderer(nullptr, win, code, kSwatchW, kSwatchH, 0, 1);
    ASSERT_NE(r, nullptr);
    Clear(win);
    ASSERT_EQ(VQS_VideoRendererDrawImage(r, f.data(), kSwatchW, 1), 1);
    const std::vector<uint32_t> px = GrabWhen(
        win, kSwatchW, kSwatchH,
        [](const std::vector<uint32_t>& p) { return ShowsSwatches(p, 0); });
    for (int i = 0; i < kSwatchW / kBand; ++i)
      EXPECT_EQ(px.at(static_cast<size_t>(i) * kBand + 1), kSwatches[i].rgb)
          << "swatch " << i;
    VQS_DestroyVideoRenderer(r);
  }
}

// Draw copies and returns while the server is held up, the newest of the
// frames handed over meanwhile is the one shown, and a destroy with a
// frame pending waits for the draw thread instead of leaving it behind.
TEST_F(XvfbTest, DrawHandsOverWithoutWaitingForTheDisplay) {
  Library lib;
  const xcb_window_t win = MakeWindow(kSwatchW, kSwatchH, 0x00FF00);
  VQSVideoRendererHandle r =
      VQS_CreateVideoRenderer(nullptr, win, 3, kSwatchW, kSwatchH, 0, 1);
  ASSERT_NE(r, nullptr);
  const int kFrames = 4;
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < kFrames; ++i) frames.push_back(SwatchFrame(3, i));

  GrabServer();
  auto drawing = std::async(std::launch::async, [&] {
    for (const auto& f : frames)
      VQS_VideoRendererDrawImage(r, f.data(), kSwatchW, 1);
    return VQS_GetVideoRendererDrawCount(r);
  });
  const bool returned =
      drawing.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  UngrabServer();
  ASSERT_TRUE(returned) << "Draw waited for the display";
  EXPECT_EQ(drawing.get(), kFrames);
  const std::vector<uint32_t> px =
      GrabWhen(win, kSwatchW, kSwatchH, [&](const std::vector<uint32_t>& p) {
        return ShowsSwatches(p, kFrames - 1);
      });
  EXPECT_TRUE(ShowsSwatches(px, kFrames - 1))
      << "the newest frame is not shown";

  // Again with the server held, then destroyed with a frame pending: the
  // destroy returns once the stalled put ends and the thread is gone.
  GrabServer();
  for (const auto& f : frames)
    VQS_VideoRendererDrawImage(r, f.data(), kSwatchW, 1);
  auto destroying = std::async(std::launch::async,
                               [r] { return VQS_DestroyVideoRenderer(r); });
  UngrabServer();
  EXPECT_EQ(destroying.get(), 1);
  EXPECT_EQ(VQS_VideoRendererDrawImage(r, frames[0].data(), kSwatchW, 1),
            0);  // handle gone
}

}  // namespace
