// Helpers shared by the test suites.
#ifndef KESTRIUM_TESTS_COMMON_TEST_SUPPORT_H_
#define KESTRIUM_TESTS_COMMON_TEST_SUPPORT_H_

#include <cstdint>
#include <string>
#include <vector>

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

// True when the program is found in PATH.
bool HaveProgram(const std::string& name);

std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& data);

// The source tree (for fixtures).
std::string SourceDir();

}  // namespace testing_support

#endif  // KESTRIUM_TESTS_COMMON_TEST_SUPPORT_H_
