// A recording whose file cannot grow: the muxer's write failure reaches the
// observers as DeviceError 2, the recording stops through the normal road,
// and the file is either closed playable or repaired from its journal.
//
// The failing writes come from RLIMIT_FSIZE, set in a child process: this
// test program started again to run RecordUntilTheFileCannotGrow (SIGXFSZ
// ignored, so writes fail with EFBIG instead of killing the process).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "common/child_main.h"
#include "engine_fixture.h"
#include "engine_media.h"
#include "libvqencoder.h"

namespace engine_test {
namespace {

constexpr const char* kChildName = "error-road";
constexpr const char* kChildEnv = "KESTRIUM_ENGINE_ERROR_ROAD";
// Small enough for the first seconds of the synthetic picture, which
// compresses well.
constexpr rlim_t kFileLimit = 96 * 1024;

// The child: records until a write fails, answering as the main window
// does, and writes what it saw to result.txt in the folder kChildEnv names.
int RecordUntilTheFileCannotGrow() {
  const char* out = getenv(kChildEnv);
  if (!out) return 2;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // On the virtual clock one put runs at a time, whatever the load.
  UseSimulation(out, kVirtualClock);
  RecordingObserver observer;
  std::unique_ptr<VQSettings> settings;
  std::unique_ptr<VQDevice> engine;
  // The file stays for the parent to read.
  if (!MakeEngine(std::string(out) + "/storage", &observer, &settings, &engine))
    return 3;
  if (!OpenEngineDevices(settings.get(), engine.get(), 0, 1280, 720, 333333,
                         true))
    return 4;
  settings->SetH264Bitrate(40000);
  settings->SetH264Quality(2);
  // The main window's answer: stop feeding on the engine thread, stop the
  // recording later from the GUI thread.
  observer.onDeviceError = [&engine](int) { engine->StopFeeding(); };
  int err = 0;
  if (!engine->StartRecord(&err)) return 5;
  const bool failed = observer.WaitForError(DeviceErrorWrite, 120000);
  // A feeding that went on would fail again with every frame and block of
  // this second. (The stop itself writes what the encoders still hold,
  // which fails too: those are no feeding.)
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const int errorsFed = observer.errors(DeviceErrorWrite);
  engine->StopRecord();
  std::ostringstream result;
  result << (failed ? 1 : 0) << " " << errorsFed << " " << observer.stopped()
         << " " << observer.errors(DeviceErrorEncode) << "\n"
         << engine->GetRecordPath().toStdString() << "\n";
  engine->ReleaseAudioDevice();
  engine->CloseVideoDevice();
  engine->UninitDevice();
  return testing_support::WriteFile(std::string(out) + "/result.txt",
                                    result.str())
             ? 0
             : 6;
}

TEST_CHILD_MAIN(kChildName, RecordUntilTheFileCannotGrow);

TEST(ErrorRoad, WriteFailureStopsAndLeavesAPlayableFile) {
  testing_support::TempDir dir;
  // Everything the child needs is prepared before the fork: between fork
  // and exec only async-signal-safe calls are made.
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) envText.emplace_back(*e);
  envText.push_back(std::string(kChildEnv) + "=" + dir.path());
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string child = testing_support::ChildArgument(kChildName);
  char* argv[] = {const_cast<char*>("engine_record_test"), child.data(),
                  nullptr};
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct rlimit limit = {kFileLimit, kFileLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);
    execve("/proc/self/exe", argv, envp.data());
    _exit(127);
  }
  int status = 0;
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::seconds(300);
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "child status " << status;
  std::istringstream in(testing_support::ReadFile(dir.path() + "/result.txt"));
  int failed = 0, writeErrors = 0, stopped = 0, encode = 0;
  std::string path;
  in >> failed >> writeErrors >> stopped >> encode;
  std::getline(in >> std::ws, path);
  EXPECT_EQ(failed, 1);
  EXPECT_GE(writeErrors, 1);
  // Once the feeding stopped no further unit reached the muxer: only the
  // put under way failed, at most a frame put twice or the frames of one
  // audio block.
  EXPECT_LE(writeErrors, 2);
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(encode, 0);
  ASSERT_FALSE(path.empty());
  ASSERT_TRUE(std::filesystem::exists(path));

  std::string errors;
  if (!(Probe(path, "v").codec == "h264" && DecodesCleanly(path, &errors))) {
    // Not closed: the journal beside it rebuilds it.
    ASSERT_TRUE(std::filesystem::exists(path + ".info"));
    const std::wstring mp4(path.begin(), path.end());
    const std::wstring journal = mp4 + L".info";
    VQE_RecloseBadMP4(mp4.c_str(), journal.c_str());
  }
  const StreamInfo video = Probe(path, "v");
  EXPECT_EQ(video.codec, "h264");
  EXPECT_GT(video.frames, 0);
  EXPECT_EQ(Probe(path, "a").codec, "aac");
  EXPECT_TRUE(DecodesCleanly(path, &errors)) << errors;
}

}  // namespace
}  // namespace engine_test
