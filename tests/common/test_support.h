// Helpers shared by the test suites.
#ifndef KESTRIUM_TESTS_COMMON_TEST_SUPPORT_H_
#define KESTRIUM_TESTS_COMMON_TEST_SUPPORT_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace testing_support {

// A fresh folder under $TMPDIR, removed with its content on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct ProcessResult {
  int exitCode = -1;  // -1 when it could not start; 128+N when killed by N
  std::string out;
  std::string err;
  bool timedOut = false;
};

// Runs argv[0] (searched in PATH) with the arguments, no shell involved,
// optionally feeding stdinData; kills it after timeoutMs.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         int timeoutMs = 60000,
                         const std::string& stdinData = std::string());

// True when the program is found in PATH, or in /usr/sbin or /sbin (where
// Debian puts nginx, outside an ordinary user's PATH).
bool HaveProgram(const std::string& name);

// True when the suites run from ./test.sh, which installs every peer the
// tests use (ffmpeg, ffprobe, nginx with its RTMP module, Xvfb,
// qemu-x86_64, nm) and says so with KESTRIUM_REQUIRE_PEERS=1: a peer that
// is missing then means a broken environment, not a test to skip.
bool PeersRequired();

// Polls pred every few milliseconds until it holds; false when it still
// does not after timeoutMs. For conditions no event announces (a count the
// code under test keeps); the time-out only bounds a failure.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs);

// Saves an environment variable and puts it back (or unsets it again) on
// destruction.
class SavedEnv {
 public:
  explicit SavedEnv(const char* name);
  ~SavedEnv();
  SavedEnv(const SavedEnv&) = delete;
  SavedEnv& operator=(const SavedEnv&) = delete;

 private:
  const char* name_;
  bool set_ = false;
  std::string value_;
};

std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& data);

// The source tree (for fixtures).
std::string SourceDir();

}  // namespace testing_support

// For a test that needs a peer (see PeersRequired): when `available` is
// false the test fails under ./test.sh and is skipped in a bare ctest. Like
// GTEST_SKIP it returns from the test body or SetUp; `what` says what is
// missing.
#define REQUIRE_PEER(available, what)                       \
  switch (0)                                                \
  case 0:                                                   \
  default:                                                  \
    if (available) {                                        \
    } else if (::testing_support::PeersRequired())          \
      GTEST_FAIL() << (what) << " (./test.sh installs it)"; \
    else                                                    \
      GTEST_SKIP() << (what)

// REQUIRE_PEER for a program found as HaveProgram finds it.
#define REQUIRE_PROGRAM(name)                        \
  REQUIRE_PEER(::testing_support::HaveProgram(name), \
               std::string(name) + " is not installed")

#endif  // KESTRIUM_TESTS_COMMON_TEST_SUPPORT_H_
