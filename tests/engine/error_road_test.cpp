// A recording whose file cannot grow: the muxer's write failure reaches the
// observers as DeviceError 2, the recording stops through the normal road,
// and the file is either closed playable or repaired from its journal.
//
// The failing writes come from RLIMIT_FSIZE, set in a child process that
// runs this suite's ErrorRoadChild test (SIGXFSZ ignored, so writes fail
// with EFBIG instead of killing the process).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "engine_fixture.h"
#include "engine_media.h"
#include "libvqencoder.h"

namespace engine_test {
namespace {

constexpr const char* kChildEnv = "KESTRIUM_ENGINE_ERROR_ROAD";
// Small enough for the first seconds of the synthetic picture, which
// compresses well.
constexpr rlim_t kFileLimit = 96 * 1024;

class ErrorRoadChild : public EngineTest {};

TEST_F(ErrorRoadChild, RecordsUntilTheFileCannotGrow) {
  const char* out = getenv(kChildEnv);
  if (!out) GTEST_SKIP() << "runs only as the child of ErrorRoad";
  Start();
  // The file stays for the parent to read.
  settings_->SetRootStorage(QString::fromStdString(std::string(out) + "/storage"));
  ASSERT_TRUE(OpenDevices(0, 1280, 720, 333333, true));
  settings_->SetH264Bitrate(40000);
  settings_->SetH264Quality(2);
  // The main window's answer: stop feeding on the engine thread, stop the
  // recording later from the GUI thread.
  observer_.onDeviceError = [this](int) { engine_->StopFeeding(); };
  int err = 0;
  ASSERT_EQ(engine_->StartRecord(&err), 1);
  const bool failed = observer_.WaitForError(DeviceErrorWrite, 20000);
  // The stop flag turns new frames and blocks away; a put already under way
  // on the other capture thread may still end in a failed write. Count once
  // those have finished, then make sure nothing more arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  const int errorsAtStop = observer_.errors(DeviceErrorWrite);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int errorsLater = observer_.errors(DeviceErrorWrite);
  engine_->StopRecord();
  std::ostringstream result;
  result << (failed ? 1 : 0) << " " << errorsAtStop << " " << errorsLater
         << " " << observer_.stopped() << " " << observer_.errors(1) << "\n"
         << engine_->GetRecordPath().toStdString() << "\n";
  ASSERT_TRUE(testing_support::WriteFile(std::string(out) + "/result.txt",
                                         result.str()));
}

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
  std::string filter =
      "--gtest_filter=ErrorRoadChild.RecordsUntilTheFileCannotGrow";
  char* argv[] = {const_cast<char*>("engine_record_test"), filter.data(), nullptr};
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
  for (int waited = 0; waited < 600; ++waited) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (waited == 599) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "child status " << status;
  std::istringstream in(testing_support::ReadFile(dir.path() + "/result.txt"));
  int failed = 0, errorsAtStop = 0, errorsLater = 0, stopped = 0, encode = 0;
  std::string path;
  in >> failed >> errorsAtStop >> errorsLater >> stopped >> encode;
  std::getline(in >> std::ws, path);
  EXPECT_EQ(failed, 1);
  EXPECT_GE(errorsAtStop, 1);
  // Once the feeding stopped no further unit reached the muxer.
  EXPECT_EQ(errorsLater, errorsAtStop);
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
