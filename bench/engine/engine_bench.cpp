// CPU time per second of 30 fps recording at 480p, 720p and 1080p: the
// engine on the synthetic devices (YUYV capture, software H.264 at speed 7,
// AAC into MP4) beside ffmpeg doing the same pipeline (packed 4:2:2
// converted to 4:2:0, libx264 superfast with the engine's settings, AAC
// into MP4), in one run, on the same pictures. At the small sizes the encode is cheap, so what the engine
// spends besides it (capture queue, preview, audio) shows in the ratio.
//
// Matched content: the synthetic device's bars encode at a small part of
// the bit rate asked, which would leave the encoder little to do and
// flatter the engine. So both sides encode one second of ffmpeg's testsrc2
// (made once per size as raw YUYV), which fills about the rate asked: ffmpeg
// reads it as raw video in a loop, and the engine gets it in place of the
// synthetic device's pictures (the frame callback the engine sets is
// wrapped below; the device still renders and paces its own frames). Each
// side's encoded video bit rate is reported beside its CPU time, to show the
// content matched.
//
// Counters: cpu_per_media_second (CPU seconds per second of recording;
// the goal is no more than ffmpeg) and video_kbps (the recording's video
// bit rate, from ffprobe). Run with --benchmark_repetitions=N
// --benchmark_enable_random_interleaving, so that the two sides alternate
// on a noisy machine; the median ratio of each size is printed last.
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "libvqstream2.h"
#include "vqdevice.h"
#include "vqsettings.h"

namespace {

constexpr int kSeconds = 5;
constexpr int kRate = 30;

// The sizes measured, each with the bit rate a user would ask for it.
struct Size {
  int width, height, kbps;
  size_t FrameBytes() const { return size_t(width) * height * 2; }  // YUYV
  std::string Text() const {
    return std::to_string(width) + "x" + std::to_string(height);
  }
};
constexpr Size kSizes[] = {
    {640, 480, 1500}, {1280, 720, 2500}, {1920, 1080, 4000}};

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
  Size size{};
  std::string path;
  std::vector<unsigned char> bytes;
  int frames = 0;
};

Clip MakeClip(const Size& size) {
  Clip c;
  c.size = size;
  c.path = Home() + "/clip-" + size.Text() + ".yuv";
  if (!RunProgram(
          {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
           "testsrc2=size=" + size.Text() + ":rate=" + std::to_string(kRate),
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
  c.frames = in ? static_cast<int>(c.bytes.size() / size.FrameBytes()) : 0;
  return c;
}

// The clip of each size, made on first use.
const Clip& TheClip(int sizeIndex) {
  static Clip clips[std::size(kSizes)];
  Clip& c = clips[sizeIndex];
  if (c.path.empty()) c = MakeClip(kSizes[sizeIndex]);
  return c;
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
  const Clip* clip = nullptr;  // set before the capture starts
  std::atomic<unsigned> next{0};
};
WrappedCallback g_wrapped;

void ClipFrame(const unsigned char* frame, int stride, void* user) {
  auto* w = static_cast<WrappedCallback*>(user);
  const Clip* clip = w->clip;
  if (clip && clip->frames > 0 && stride == clip->size.width) {
    const unsigned i = w->next++ % static_cast<unsigned>(clip->frames);
    frame = clip->bytes.data() + clip->size.FrameBytes() * i;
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

// Each round's CPU per media second, by size, for the ratios printed last.
std::vector<double> g_engineCpu[std::size(kSizes)];
std::vector<double> g_ffmpegCpu[std::size(kSizes)];

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_EngineRecord(benchmark::State& state) {
  const int index = static_cast<int>(state.range(0));
  const Size size = kSizes[index];
  const std::string home = Home();
  const Clip& clip = TheClip(index);
  if (clip.frames == 0) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  g_wrapped.clip = &clip;
  VQSettings settings;
  settings.SetRootStorage(QString::fromStdString(home + "/storage"));
  settings.SetEnableRecord(true);
  settings.SetEnableRtmp(false);
  settings.SetColorSpace(0);  // YUYV
  settings.SetVideoFormat(size.width, size.height, 10000000 / kRate);
  settings.SetH264Encode(kH264EncoderSoftware);
  settings.SetH264Quality(2);  // speed 7
  settings.SetH264Bitrate(size.kbps);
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
    const double cpu = (ProcessCpuSeconds() - cpu0) / kSeconds;
    g_engineCpu[index].push_back(cpu);
    state.counters["cpu_per_media_second"] = cpu;
  }
  const std::string recording = engine.GetRecordPath().toStdString();
  engine.ReleaseAudioDevice();
  engine.CloseVideoDevice();
  engine.UninitDevice();
  state.counters["video_kbps"] = VideoKbps(recording);
  state.counters["asked_kbps"] = size.kbps;
}
BENCHMARK(BM_EngineRecord)
    ->DenseRange(0, static_cast<int>(std::size(kSizes)) - 1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

void BM_FfmpegSamePipeline(benchmark::State& state) {
  const int index = static_cast<int>(state.range(0));
  const Size size = kSizes[index];
  const std::string out = Home() + "/ffmpeg-" + size.Text() + ".mp4";
  const Clip& clip = TheClip(index);
  if (clip.frames == 0) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  for (auto _ : state) {
    const double cpu0 = ChildrenCpuSeconds();
    if (!RunProgram(
            {"ffmpeg", "-v", "error", "-nostdin", "-y", "-stream_loop", "-1",
             "-f", "rawvideo", "-pix_fmt", "yuyv422", "-video_size",
             size.Text(), "-framerate", std::to_string(kRate), "-i", clip.path,
             "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-t",
             std::to_string(kSeconds), "-vf", "format=yuv420p", "-c:v",
             "libx264", "-preset", "superfast", "-b:v",
             std::to_string(size.kbps) + "k",
             // The engine's encoder settings: no B-frames, a key
             // frame every 300 pictures (the setting's default), a
             // buffer of one second at 1.2 times the bit rate.
             "-bf", "0", "-g", "300", "-maxrate",
             std::to_string(size.kbps * 12 / 10) + "k", "-bufsize",
             std::to_string(size.kbps * 12 / 10) + "k", "-c:a", "aac", "-b:a",
             "128k", "-ac", "2", out},
            nullptr)) {
      state.SkipWithError("ffmpeg failed");
      break;
    }
    const double cpu = (ChildrenCpuSeconds() - cpu0) / kSeconds;
    g_ffmpegCpu[index].push_back(cpu);
    state.counters["cpu_per_media_second"] = cpu;
  }
  state.counters["video_kbps"] = VideoKbps(out);
  state.counters["asked_kbps"] = size.kbps;
}
BENCHMARK(BM_FfmpegSamePipeline)
    ->DenseRange(0, static_cast<int>(std::size(kSizes)) - 1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nengine CPU / ffmpeg CPU on the same pictures (medians):\n");
  for (size_t i = 0; i < std::size(kSizes); ++i) {
    const double engine = Median(g_engineCpu[i]);
    const double ffmpeg = Median(g_ffmpegCpu[i]);
    if (engine <= 0 || ffmpeg <= 0) continue;
    std::printf("  %-9s %.3f / %.3f = %.2f  (%zu and %zu rounds)\n",
                kSizes[i].Text().c_str(), engine, ffmpeg, engine / ffmpeg,
                g_engineCpu[i].size(), g_ffmpegCpu[i].size());
  }
  benchmark::Shutdown();
  return 0;
}
