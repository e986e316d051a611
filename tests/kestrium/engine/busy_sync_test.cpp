// Recording on the real clock while every core of the machine is busy, as
// a game or a second encode beside the capture makes it: the capture
// callbacks then run late, the audio and the video threads by different
// amounts, and the file must still hold each flash of the picture on the
// beep of its sound. CTest runs this suite alone, so the load is the one
// it makes itself.
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "engine_media.h"

namespace engine_test {
namespace {

// Keeps every core of the machine busy while it lives: two CPU-bound
// processes a core, as a game or a second encode beside the capture would.
class CpuBurners {
 public:
  CpuBurners() {
    // The cores this test may run on (taskset narrows them).
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int cores =
        sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    const pid_t parent = getpid();
    for (int i = 0; i < 2 * std::max(1, cores); ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        // Dies with the test, even one killed by a time-out (the signal
        // is kept across the exec). The loop runs as a program of its own:
        // a child that only forked would share the test's memory, and
        // every page the recording then writes would be copied first, a
        // cost no real neighbour puts on a capture.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(0);
        execl("/bin/sh", "sh", "-c", "while :; do :; done",
              static_cast<char*>(nullptr));
        _exit(127);
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~CpuBurners() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  CpuBurners(const CpuBurners&) = delete;
  CpuBurners& operator=(const CpuBurners&) = delete;

 private:
  std::vector<pid_t> pids_;
};

class BusyMachine : public EngineTest {};

// The sound of the file starts at its first picture and each frame keeps
// its place, so each flash keeps its beep from the first second on: within
// a frame and the AAC encoder's priming of 1024 samples, beside whatever the
// load does. At the program's own defaults (1080p, the default quality) the
// encoder's first pictures take long on a busy machine; the capture
// library's queue holds the frames meanwhile. Where the machine cannot
// encode in real time at all, frames are lost, never moved: the file keeps
// its length and each picture in it, flashes included, keeps its place.
TEST_F(BusyMachine, EveryFlashStaysOnItsBeep) {
  constexpr double kFrame = 1.0 / 30.0;
  // How far a flash's beep may lie from the priming beside the load: a
  // frame, and 24 ms.
  constexpr double kLeeway = kFrame + 0.024;
  constexpr double kSeconds = 5.5;
  struct Case {
    const char* what;
    int width, height;
    int quality;  // -1: the default
  };
  const Case cases[] = {
      {"1280x720, best speed", 1280, 720, 2},
      {"the defaults: 1920x1080, the default quality", 1920, 1080, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    Start();
    ASSERT_TRUE(OpenDevices(0, c.width, c.height, 333333, true));
    if (c.quality >= 0) settings_->SetH264Quality(c.quality);
    std::string path;
    {
      const CpuBurners burners;
      int err = 0;
      ASSERT_EQ(engine_->StartRecord(&err), 1);
      // Real time has to pass: that is what this recording is about.
      std::this_thread::sleep_for(
          std::chrono::milliseconds(static_cast<int>(kSeconds * 1000)));
      engine_->StopRecord();
      path = engine_->GetRecordPath().toStdString();
    }
    ASSERT_FALSE(path.empty());
    uint64_t duplicated = 0, dropped = 0;
    engine_->GetSyncCounts(&duplicated, &dropped);
    const StreamInfo video = Probe(path, "v");
    const StreamInfo audio = Probe(path, "a");
    std::string seen = "frames " + std::to_string(video.frames) + " (" +
                       std::to_string(duplicated) + " extra puts, " +
                       std::to_string(dropped) + " dropped) in " +
                       std::to_string(video.duration) + " s, sound " +
                       std::to_string(audio.duration) + " s; ";
    const std::vector<double> flashes = FlashTimes(VideoLuma(path));
    const AudioTrack sound = DecodeAudio(path);
    const std::vector<double> beeps = BeepTimes(sound);
    seen += "flashes";
    for (double f : flashes) seen += " " + std::to_string(f);
    seen += "; beeps";
    for (double b : beeps) seen += " " + std::to_string(b);
    // The sound lost nothing: a beep for every whole second of it.
    EXPECT_GE(beeps.size(), static_cast<size_t>(audio.duration - 1.0)) << seen;
    // Every flash in the file is on its beep, but for one in the last
    // frames whose beep the stop may have cut.
    const std::vector<double> heard =
        FlashesWithinSound(flashes, sound, kAacPriming + kLeeway);
    EXPECT_GE(heard.size() + 1, flashes.size()) << seen;
    const std::vector<double> offsets = BeepOffsets(heard, beeps);
    EXPECT_EQ(offsets.size(), heard.size()) << seen;
    for (double o : offsets)
      EXPECT_LE(std::fabs(o - kAacPriming), kLeeway) << seen;
    // No picture is early by more than the three frames the
    // synchronisation rule lets pass, and a picture repeats only over frames
    // that were lost (and once more by that rule): a run of k places is
    // followed by a picture at least k - 1 frames on.
    const NumberTrack track = FrameNumbers(path, c.width, c.height);
    const std::vector<uint32_t>& n = track.numbers;
    ASSERT_FALSE(n.empty()) << seen;
    for (size_t p = 0, q = 0; p < n.size(); p = q + 1) {
      ASSERT_LE(n[p], n[0] + p + 3) << "place " << p << "; " << seen;
      q = p;
      while (q + 1 < n.size() && n[q + 1] == n[p]) ++q;
      if (q + 1 < n.size()) {
        ASSERT_GT(n[q + 1], n[p]) << "place " << p << "; " << seen;
        EXPECT_GE(n[q + 1] - n[p] + 1, q - p) << "place " << p << "; " << seen;
      }
    }
    // The picture runs as long as the sound: nothing captured before the
    // stop was left out. A machine that cannot encode the pictures in real
    // time loses frames (their numbers are missing from the file), and the
    // stop waits only so long for the encoder to catch up: its picture may
    // end sooner, never later.
    const bool lostFrames =
        std::adjacent_find(n.begin(), n.end(), [](uint32_t a, uint32_t b) {
          return b > a + 1;
        }) != n.end();
    if (lostFrames) {
      EXPECT_LE(video.duration, audio.duration + 0.2) << seen;
    } else {
      EXPECT_NEAR(video.duration, audio.duration, 0.2) << seen;
    }
    // Each beep has its flash, unless the capture lost the flash's frame:
    // where the encoder cannot keep up (two busy cores under the
    // sanitizers) the queue drops frames, and a lost frame's place repeats
    // the picture before it. Where the places around a beep hold pictures
    // captured one after another, its flash is there.
    for (double b : beeps) {
      const double at = b - kAacPriming;
      size_t p = 0;
      while (p + 1 < track.times.size() && std::fabs(track.times[p + 1] - at) <
                                               std::fabs(track.times[p] - at))
        ++p;
      if (p == 0 || p + 1 >= n.size()) continue;
      const bool fresh = n[p - 1] != n[p] && n[p] != n[p + 1] &&
                         (p < 2 || n[p - 2] != n[p - 1]);
      if (!fresh) continue;
      const bool flashed = std::any_of(
          flashes.begin(), flashes.end(),
          [&](double f) { return std::fabs(b - f - kAacPriming) <= kLeeway; });
      EXPECT_TRUE(flashed) << "beep " << b << "; " << seen;
    }
  }
}

}  // namespace
}  // namespace engine_test
