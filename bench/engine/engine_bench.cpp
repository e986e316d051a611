// CPU time per second of 1080p30 recording: the engine on the synthetic
// devices (YUYV capture, software H.264 at speed 7, AAC into MP4) beside
// ffmpeg doing the same pipeline (test source, packed 4:2:2 converted to
// 4:2:0, libx264 superfast, AAC into MP4), in one run. The counter
// cpu_per_media_second is CPU seconds spent per second of recording; the
// goal is no more than ffmpeg.
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "vqdevice.h"
#include "vqsettings.h"

namespace {

constexpr int kSeconds = 5;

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

void BM_EngineRecord1080p30(benchmark::State& state) {
  const std::string home = Home();
  VQSettings settings;
  settings.SetRootStorage(QString::fromStdString(home + "/storage"));
  settings.SetEnableRecord(true);
  settings.SetEnableRtmp(false);
  settings.SetColorSpace(0);  // YUYV
  settings.SetVideoFormat(1920, 1080, 333333);
  settings.SetH264Encode(kH264EncoderSoftware);
  settings.SetH264Quality(2);  // speed 7
  settings.SetH264Bitrate(4000);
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
    state.counters["cpu_per_media_second"] =
        (ProcessCpuSeconds() - cpu0) / kSeconds;
  }
  engine.ReleaseAudioDevice();
  engine.CloseVideoDevice();
  engine.UninitDevice();
}
BENCHMARK(BM_EngineRecord1080p30)->Iterations(1)->UseRealTime()->Unit(
    benchmark::kSecond);

void BM_FfmpegSamePipeline(benchmark::State& state) {
  const std::string out = Home() + "/ffmpeg.mp4";
  const std::string duration = std::to_string(kSeconds);
  for (auto _ : state) {
    const double cpu0 = ChildrenCpuSeconds();
    const pid_t pid = fork();
    if (pid == 0) {
      execlp("ffmpeg", "ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi",
             "-i", "testsrc2=size=1920x1080:rate=30", "-f", "lavfi", "-i",
             "sine=frequency=1000:sample_rate=48000", "-t", duration.c_str(),
             "-vf", "format=yuyv422,format=yuv420p", "-c:v", "libx264",
             "-preset", "superfast", "-b:v", "4000k", "-c:a", "aac", "-b:a",
             "128k", "-ac", "2", out.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("ffmpeg failed");
      break;
    }
    state.counters["cpu_per_media_second"] =
        (ChildrenCpuSeconds() - cpu0) / kSeconds;
  }
}
BENCHMARK(BM_FfmpegSamePipeline)->Iterations(1)->UseRealTime()->Unit(
    benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
