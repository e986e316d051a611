// What the live preview costs: a 1080p30 YUYV capture shown in a 1280 x 720
// window under Xvfb, as the Capture tab shows it. Goal: under 10 % of one
// core, and no frame waiting for the preview (the capture thread hands the
// picture over and goes on).
//
//  DrawImage   one VQS_VideoRendererDrawImage of a 1080p YUYV frame, then
//              the wait until the renderer's draw thread has converted,
//              scaled to 1280 x 720 and put it. copy_ms is the calling
//              thread's CPU inside the call (the hand-over: a copy),
//              draw_ms the draw thread's CPU for the picture; core_at_30fps
//              is their sum times 30 (the X server's own work is not in
//              it); wall_ms runs from the call to the picture being put.
//  LivePreview the synthetic device at 1080p30 YUYV on the real clock for
//              a few seconds, its frame callback drawing (draw:1) as the
//              engine's preview half does, or not (draw:0, the cost of
//              making the pictures alone). core_share is the process CPU
//              over the run divided by its length; preview_core_share the
//              preview's part of it: the capture thread inside the draws
//              (call_core_share) plus the draw thread
//              (draw_thread_core_share). call_max_ms and call_mean_ms are
//              the time the capture thread spent inside the draw call (the
//              frame interval is 33.3 ms): while it draws it takes no
//              frame. frames_late counts calls longer than a frame interval
//              and frames_lost the frames the device could not deliver on
//              time: both are capture frames delayed by the preview, which
//              must not happen. pictures_drawn and frames_dropped (replaced
//              in the renderer's mailbox before being drawn) split the
//              frames handed over: dropping for a slow display is allowed.
//
// Run: build/<tree>/bench/preview/preview_bench (starts Xvfb itself when
// DISPLAY is empty; it needs the xvfb package).
// The draw thread converts rows with the best SIMD kernel the processor
// runs; KESTRIUM_CPU_DISABLE=avx2 measures the SSE2 rows instead, and
// KESTRIUM_CPU_DISABLE=all the scalar ones.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "library.h"
#include "libvqstream2.h"
#include "port/mutex.h"
#include "port/thread_annotations.h"
#include "render/video_renderer.h"
#include "synthetic/pattern_generator.h"

namespace {

constexpr int kFrameWidth = 1920;
constexpr int kFrameHeight = 1080;
constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 720;
constexpr int kDuration = 333333;  // 30 frames per second, 100 ns units
constexpr double kFrameMs = kDuration / 10000.0;

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

double NowSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// Xvfb on a display it picks itself, when no display is named; stopped by
// its process id at exit (and killed with this process).
class OwnServer {
 public:
  ~OwnServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool EnsureDisplay() {
    const char* display = getenv("DISPLAY");
    if (display && *display) return true;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
      }
      dup2(fds[1], 3);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24",
             "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return false;
    }
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return false;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
  }

 private:
  pid_t pid_ = -1;
};

// A mapped top-level window of the preview's size, drawn into by the
// renderer through its own connection.
class PreviewWindow {
 public:
  PreviewWindow() {
    conn_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn_)) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    window_ = xcb_generate_id(conn_);
    const uint32_t black = screen->black_pixel;
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0,
                      kWindowWidth, kWindowHeight, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL, &black);
    xcb_map_window(conn_, window_);
    free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
  }
  ~PreviewWindow() {
    if (conn_) xcb_disconnect(conn_);
  }
  PreviewWindow(const PreviewWindow&) = delete;
  PreviewWindow& operator=(const PreviewWindow&) = delete;

  bool ok() const { return conn_ && !xcb_connection_has_error(conn_); }
  VQSWindow id() const { return window_; }

 private:
  xcb_connection_t* conn_ = nullptr;
  xcb_window_t window_ = 0;
};

// The capture library with a renderer for the window, as the engine makes
// it for a YUYV capture.
struct Preview {
  std::unique_ptr<PreviewWindow> window;
  VQSVideoRendererHandle renderer = nullptr;

  bool Open(benchmark::State& state) {
    // The library's diagnostics (ALSA's search for sound cards) would
    // bury the table.
    setenv("KESTRIUM_QUIET", "1", 0);
    static OwnServer server;
    if (!server.EnsureDisplay()) {
      state.SkipWithError("no X display and Xvfb could not be started");
      return false;
    }
    window = std::make_unique<PreviewWindow>();
    if (!window->ok() || !VQS_Initialize()) {
      state.SkipWithError("no window or the capture library failed");
      return false;
    }
    VQS_GUID monitor{};
    VQS_GetMonitorGUIDFromWindow(window->id(), &monitor);
    renderer = VQS_CreateVideoRenderer(&monitor, window->id(), kColorYUYV,
                                       kFrameWidth, kFrameHeight, 0, 1);
    VQSRect client{0, 0, kWindowWidth, kWindowHeight};
    if (!renderer ||
        !VQS_SetVideoRendererPosition(renderer, nullptr, &client)) {
      state.SkipWithError("no renderer");
      return false;
    }
    return true;
  }

  ~Preview() {
    if (renderer) VQS_DestroyVideoRenderer(renderer);
    VQS_Uninitialize();
  }
};

vqs::VideoRenderer::Stats StatsOf(VQSVideoRendererHandle handle) {
  auto renderer = vqs::Library::Get().FindAs<vqs::VideoRenderer>(handle);
  return renderer ? renderer->GetStats() : vqs::VideoRenderer::Stats{};
}

void DrawImage(benchmark::State& state) {
  Preview preview;
  if (!preview.Open(state)) return;
  vqs::PatternGenerator generator(kColorYUYV, kFrameWidth, kFrameHeight);
  std::vector<uint8_t> frame(generator.format().FrameBytes());
  generator.Render(1, false, frame.data());
  const vqs::VideoRenderer::Stats before = StatsOf(preview.renderer);
  int drawn = before.drawn;
  double copyCpu = 0;
  const double wall0 = NowSeconds();
  for (auto _ : state) {
    const double cpu0 = ThreadCpuSeconds();
    if (!VQS_VideoRendererDrawImage(preview.renderer, frame.data(), kFrameWidth,
                                    1)) {
      state.SkipWithError("draw failed");
      break;
    }
    copyCpu += ThreadCpuSeconds() - cpu0;
    // One picture at a time: each frame's conversion is measured whole.
    const double until = NowSeconds() + 5.0;
    while (StatsOf(preview.renderer).drawn == drawn && NowSeconds() < until) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ++drawn;
  }
  const double n = static_cast<double>(state.iterations());
  if (n <= 0) return;
  const vqs::VideoRenderer::Stats after = StatsOf(preview.renderer);
  const double drawCpu =
      (after.drawThreadCpuSeconds - before.drawThreadCpuSeconds) / n;
  state.counters["copy_ms"] = copyCpu / n * 1000.0;
  state.counters["draw_ms"] = drawCpu * 1000.0;
  state.counters["core_at_30fps"] = (copyCpu / n + drawCpu) * 30.0;
  state.counters["wall_ms"] = (NowSeconds() - wall0) / n * 1000.0;
  state.counters["pictures_drawn"] = after.drawn - before.drawn;
}

// What the capture thread does with each frame of the live preview.
struct LiveSink {
  VQSVideoRendererHandle renderer = nullptr;  // null: frames are not drawn
  port::Mutex mutex;  // a leaf: the callback only records its times
  std::vector<double> drawMs GUARDED_BY(mutex);
  // Capture-thread CPU seconds inside the draws.
  double drawCpu GUARDED_BY(mutex) = 0;

  static void Callback(const unsigned char* frame, int stride, void* user) {
    auto* sink = static_cast<LiveSink*>(user);
    if (!frame) return;
    const double cpu0 = ThreadCpuSeconds();
    const double t0 = NowSeconds();
    if (sink->renderer) {
      VQS_VideoRendererDrawImage(sink->renderer, frame, stride, 1);
    }
    const double ms = (NowSeconds() - t0) * 1000.0;
    const double cpu = ThreadCpuSeconds() - cpu0;
    port::MutexLock lock(&sink->mutex);
    sink->drawMs.push_back(ms);
    sink->drawCpu += cpu;
  }
};

void LivePreview(benchmark::State& state) {
  const bool draw = state.range(0) != 0;
  const int seconds = static_cast<int>(state.range(1));
  Preview preview;
  if (!preview.Open(state)) return;
  VideoCaptureInfo info{};
  if (!VQS_GetVideoCaptureInfo(VQS_GetVideoCaptureCount() - 1, &info)) {
    state.SkipWithError("no synthetic device");
    return;
  }
  VQSVideoCaptureHandle capture = VQS_OpenVideoCapture(info.devicePath);
  if (!capture || !VQS_SetVideoCaptureFormat(capture, kColorYUYV, kFrameWidth,
                                             kFrameHeight, kDuration)) {
    state.SkipWithError("the synthetic device does not take 1080p30 YUYV");
    VQS_CloseVideoCapture(capture);
    return;
  }
  LiveSink sink;
  sink.renderer = draw ? preview.renderer : nullptr;
  double cpuShare = 0, wallSeconds = 0;
  const vqs::VideoRenderer::Stats before = StatsOf(preview.renderer);
  for (auto _ : state) {
    VQS_SetVideoCaptureCallback(capture, &LiveSink::Callback, &sink);
    const double cpu0 = ProcessCpuSeconds();
    const double wall0 = NowSeconds();
    VQS_StartVideoCapture(capture);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    VQS_StopVideoCapture(capture);
    wallSeconds = NowSeconds() - wall0;
    cpuShare = (ProcessCpuSeconds() - cpu0) / wallSeconds;
  }
  VQS_CloseVideoCapture(capture);
  const vqs::VideoRenderer::Stats after = StatsOf(preview.renderer);
  std::vector<double> ms;
  double drawCpu = 0;
  {
    port::MutexLock lock(&sink.mutex);
    ms = sink.drawMs;
    drawCpu = sink.drawCpu;
  }
  if (ms.empty()) {
    state.SkipWithError("no frame arrived");
    return;
  }
  double sum = 0;
  int late = 0;
  for (double m : ms) {
    sum += m;
    if (m > kFrameMs) ++late;
  }
  const double expected = wallSeconds * 1000.0 / kFrameMs;
  const double drawThreadCpu =
      draw ? after.drawThreadCpuSeconds - before.drawThreadCpuSeconds : 0;
  state.counters["core_share"] = cpuShare;
  state.counters["preview_core_share"] =
      (drawCpu + drawThreadCpu) / wallSeconds;
  state.counters["call_core_share"] = drawCpu / wallSeconds;
  state.counters["draw_thread_core_share"] = drawThreadCpu / wallSeconds;
  state.counters["call_mean_ms"] = sum / static_cast<double>(ms.size());
  state.counters["call_max_ms"] = *std::max_element(ms.begin(), ms.end());
  state.counters["frames_late"] = late;
  state.counters["pictures_drawn"] = draw ? after.drawn - before.drawn : 0;
  state.counters["frames_dropped"] = draw ? after.dropped - before.dropped : 0;
  state.counters["frames_lost"] =
      std::max(0.0, expected - static_cast<double>(ms.size()) - 1.0);
}

BENCHMARK(DrawImage)->Unit(benchmark::kMillisecond);
BENCHMARK(LivePreview)
    ->ArgNames({"draw", "seconds"})
    ->Args({0, 5})
    ->Args({1, 5})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
