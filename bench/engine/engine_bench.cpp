// CPU time per second of 1080p30 recording: the engine on the synthetic
// devices (YUYV capture, software H.264 at speed 7, AAC into MP4) beside
// ffmpeg doing the same pipeline (packed 4:2:2 converted to 4:2:0, libx264
// superfast, AAC into MP4), in one run, on the same pictures.
//
// Matched content: the synthetic device's bars encode at a small part of
// the 4000 kbit/s asked, which would leave the encoder little to do and
// flatter the engine. So both sides encode one second of ffmpeg's testsrc2
// (made once as raw YUYV), which fills about the rate asked: ffmpeg reads it
// as raw video in a loop, and the engine gets it in place of the synthetic
// device's pictures (the frame callback the engine sets is wrapped below;
// the device still renders and paces its own frames). Each side's encoded
// video bit rate is reported beside its CPU time, to show the content
// matched.
//
// Counters: cpu_per_media_second (CPU seconds per second of recording;
// the goal is no more than ffmpeg) and video_kbps (the recording's video
// bit rate, from ffprobe). The ratio of the two CPU times is printed last.
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "libvqstream2.h"
#include "vqdevice.h"
#include "vqsettings.h"

namespace {

constexpr int kSeconds = 5;
constexpr int kWidth = 1920, kHeight = 1080, kRate = 30;
constexpr int kAskedKbps = 4000;
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 2;  // YUYV

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

double ChildrenCpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec +
         ru.ru_stime.tv_usec / 1e6;
}

// A private home, so the benchmark never touches the user's settings.
const std::string& Home() {
  static const std::string home = [] {
    char pattern[] = "/tmp/kestrium-engine-bench-XXXXXX";
    std::string dir = mkdtemp(pattern) ? pattern : "/tmp";
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/.config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("KESTRIUM_QUIET", "1", 1);
    return dir;
  }();
  return home;
}

// Runs a program to its end; its standard output when out is given. False
// when it cannot be run or fails.
bool RunProgram(const std::vector<std::string>& args, std::string* out) {
  int pipeFds[2] = {-1, -1};
  if (out && pipe(pipeFds) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (out) {
      dup2(pipeFds[1], STDOUT_FILENO);
      close(pipeFds[0]);
      close(pipeFds[1]);
    }
    std::vector<char*> argv;
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (out) {
    close(pipeFds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) out->append(buf, n);
    close(pipeFds[0]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The video bit rate of a recording in kbit/s, 0 when unknown.
double VideoKbps(const std::string& path) {
  std::string out;
  if (!RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0",
                   "-show_entries", "stream=bit_rate", "-of", "csv=p=0", path},
                  &out))
    return 0;
  return std::atof(out.c_str()) / 1000;
}

// One second of testsrc2 as raw YUYV frames: the file ffmpeg reads and the
// pictures the engine gets.
struct Clip {
  std::string path;
  std::vector<unsigned char> bytes;
  int frames = 0;
};

const Clip& TheClip() {
  static const Clip clip = [] {
    Clip c;
    c.path = Home() + "/clip.yuv";
    const std::string size =
        std::to_string(kWidth) + "x" + std::to_string(kHeight);
    if (!RunProgram(
            {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
             "testsrc2=size=" + size + ":rate=" + std::to_string(kRate),
             "-frames:v", std::to_string(kRate), "-pix_fmt", "yuyv422", "-f",
             "rawvideo", c.path},
            nullptr))
      return c;
    std::ifstream in(c.path, std::ios::binary | std::ios::ate);
    const std::streamsize n = in.tellg();
    if (n <= 0) return c;
    c.bytes.resize(static_cast<size_t>(n));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(c.bytes.data()), n);
    c.frames = in ? static_cast<int>(c.bytes.size() / kFrameBytes) : 0;
    return c;
  }();
  return clip;
}

// ---- The engine's frame callback, wrapped ----
//
// Defined here, this export takes the place of the capture library's for
// the engine linked into this program; it hands the engine the clip's
// pictures instead of the device's, in turn, and forwards everything else
// to the library's own export.

struct WrappedCallback {
  VideoFrameCallback cb = nullptr;
  void* user = nullptr;
  std::atomic<unsigned> next{0};
};
WrappedCallback g_wrapped;

void ClipFrame(const unsigned char* frame, int stride, void* user) {
  auto* w = static_cast<WrappedCallback*>(user);
  const Clip& clip = TheClip();
  if (clip.frames > 0 && stride == kWidth) {
    const unsigned i = w->next++ % static_cast<unsigned>(clip.frames);
    frame = clip.bytes.data() + kFrameBytes * i;
  }
  w->cb(frame, stride, w->user);
}

}  // namespace

extern "C" int VQS_SetVideoCaptureCallback(VQSVideoCaptureHandle h,
                                           VideoFrameCallback cb, void* user) {
  using Fn = int (*)(VQSVideoCaptureHandle, VideoFrameCallback, void*);
  static const Fn library =
      reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "VQS_SetVideoCaptureCallback"));
  if (cb == nullptr) return library(h, nullptr, nullptr);
  // One device in this benchmark; the callback is set before the capture
  // starts and cleared after it stops.
  g_wrapped.cb = cb;
  g_wrapped.user = user;
  return library(h, &ClipFrame, &g_wrapped);
}

namespace {

double g_engineCpu = 0, g_ffmpegCpu = 0;

void BM_EngineRecord1080p30(benchmark::State& state) {
  const std::string home = Home();
  if (TheClip().frames == 0) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  VQSettings settings;
  settings.SetRootStorage(QString::fromStdString(home + "/storage"));
  settings.SetEnableRecord(true);
  settings.SetEnableRtmp(false);
  settings.SetColorSpace(0);  // YUYV
  settings.SetVideoFormat(kWidth, kHeight, 10000000 / kRate);
  settings.SetH264Encode(kH264EncoderSoftware);
  settings.SetH264Quality(2);  // speed 7
  settings.SetH264Bitrate(kAskedKbps);
  settings.SetAudioBitrate(128);
  VQDevice engine(&settings);
  if (!engine.InitDevice() || !engine.SelectVideoDevice(0, 1)) {
    state.SkipWithError("no synthetic video device");
    return;
  }
  engine.SetMonitorPower(true);
  engine.SelectAudioDevice(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (auto _ : state) {
    int err = 0;
    const double cpu0 = ProcessCpuSeconds();
    if (!engine.StartRecord(&err)) {
      state.SkipWithError("recording did not start");
      break;
    }
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    engine.StopRecord();
    g_engineCpu = (ProcessCpuSeconds() - cpu0) / kSeconds;
    state.counters["cpu_per_media_second"] = g_engineCpu;
  }
  const std::string recording = engine.GetRecordPath().toStdString();
  engine.ReleaseAudioDevice();
  engine.CloseVideoDevice();
  engine.UninitDevice();
  state.counters["video_kbps"] = VideoKbps(recording);
  state.counters["asked_kbps"] = kAskedKbps;
}
BENCHMARK(BM_EngineRecord1080p30)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

void BM_FfmpegSamePipeline(benchmark::State& state) {
  const std::string out = Home() + "/ffmpeg.mp4";
  const Clip& clip = TheClip();
  if (clip.frames == 0) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  const std::string size =
      std::to_string(kWidth) + "x" + std::to_string(kHeight);
  for (auto _ : state) {
    const double cpu0 = ChildrenCpuSeconds();
    if (!RunProgram({"ffmpeg",
                     "-v",
                     "error",
                     "-nostdin",
                     "-y",
                     "-stream_loop",
                     "-1",
                     "-f",
                     "rawvideo",
                     "-pix_fmt",
                     "yuyv422",
                     "-video_size",
                     size,
                     "-framerate",
                     std::to_string(kRate),
                     "-i",
                     clip.path,
                     "-f",
                     "lavfi",
                     "-i",
                     "sine=frequency=1000:sample_rate=48000",
                     "-t",
                     std::to_string(kSeconds),
                     "-vf",
                     "format=yuv420p",
                     "-c:v",
                     "libx264",
                     "-preset",
                     "superfast",
                     "-b:v",
                     std::to_string(kAskedKbps) + "k",
                     "-c:a",
                     "aac",
                     "-b:a",
                     "128k",
                     "-ac",
                     "2",
                     out},
                    nullptr)) {
      state.SkipWithError("ffmpeg failed");
      break;
    }
    g_ffmpegCpu = (ChildrenCpuSeconds() - cpu0) / kSeconds;
    state.counters["cpu_per_media_second"] = g_ffmpegCpu;
  }
  state.counters["video_kbps"] = VideoKbps(out);
  state.counters["asked_kbps"] = kAskedKbps;
}
BENCHMARK(BM_FfmpegSamePipeline)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (g_engineCpu > 0 && g_ffmpegCpu > 0)
    std::printf("\nengine CPU / ffmpeg CPU on the same pictures: %.2f\n",
                g_engineCpu / g_ffmpegCpu);
  benchmark::Shutdown();
  return 0;
}
