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
        // Only spins: nothing here may take a lock another thread held at
        // the fork. It dies with the test, even one killed by a time-out.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(0);
        volatile uint64_t spin = 0;
        for (;;) spin = spin + 1;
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
// its place, so each flash keeps its beep: on average to within a frame
// and the AAC encoder's priming of 1024 samples.
TEST_F(BusyMachine, FlashStaysOnTheBeep) {
  constexpr double kFrame = 1.0 / 30.0;
  constexpr double kPriming = 1024.0 / 48000.0;
  Start();
  ASSERT_TRUE(OpenDevices(0, 1280, 720, 333333, true));
  settings_->SetH264Quality(2);
  settings_->SetH264KeyFrame(30);
  std::string path;
  {
    const CpuBurners burners;
    int err = 0;
    ASSERT_EQ(engine_->StartRecord(&err), 1);
    // Real time has to pass: that is what this recording is about.
    std::this_thread::sleep_for(std::chrono::milliseconds(5500));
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
  const std::vector<double> beeps = BeepTimes(DecodeAudio(path));
  seen += "flashes";
  for (double f : flashes) seen += " " + std::to_string(f);
  seen += "; beeps";
  for (double b : beeps) seen += " " + std::to_string(b);
  const std::vector<double> offsets = BeepOffsets(flashes, beeps);
  ASSERT_GE(offsets.size(), 3u) << seen;
  double mean = 0;
  for (double o : offsets) mean += o / offsets.size();
  EXPECT_LE(std::fabs(mean), kFrame + kPriming + 0.002) << seen;
}

}  // namespace
}  // namespace engine_test
