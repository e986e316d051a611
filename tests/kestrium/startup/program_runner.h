// The real kestrium program in a sandbox of its own: a private HOME with
// the XDG folders, settings written beforehand, the storage folder, and
// the program started in the background with its output in files. Also an
// Xvfb with openbox for the tests that look at windows.
#ifndef KESTRIUM_TESTS_KESTRIUM_STARTUP_PROGRAM_RUNNER_H_
#define KESTRIUM_TESTS_KESTRIUM_STARTUP_PROGRAM_RUNNER_H_

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "common/test_support.h"

namespace startup_test {

// The program under test (the build tree's, unless a test names another).
std::string ProgramPath();

class Sandbox {
 public:
  Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& root() const { return dir_.path(); }
  std::string home() const { return root() + "/home"; }
  std::string configHome() const { return home() + "/.config"; }
  std::string runtimeDir() const { return root() + "/run"; }
  // The program's temporary files (its private copy of the settings, and
  // what a program killed by a test leaves of it) stay in the sandbox.
  std::string tempDir() const { return root() + "/tmp"; }
  std::string socketPath() const { return runtimeDir() + "/kestrium.sock"; }
  std::string lockPath() const { return runtimeDir() + "/kestrium.lock"; }
  std::string storage() const { return root() + "/storage"; }
  std::string videoFolder() const { return storage() + "/Video"; }
  std::string snapshotFolder() const { return storage() + "/Snapshot"; }

  // Adds key=value lines to the program's settings ([General]).
  void SetSetting(const std::string& key, const std::string& value);
  // Sets (or with an empty value removes) a variable of the programs'
  // environment.
  void SetEnv(const std::string& name, const std::string& value);
  // The environment the programs run in.
  std::vector<std::string> Environment() const;
  // Writes the settings file anew from what was set, undoing what a
  // program saved at its end (such as the 1920 x 1080 video size every
  // end leaves for the next start).
  void WriteSettings() const;

  // Files of a folder with this extension, sorted.
  static std::vector<std::string> Files(const std::string& folder,
                                        const std::string& extension);

 private:
  testing_support::TempDir dir_;
  std::map<std::string, std::string> settings_;
  std::map<std::string, std::string> env_;
};

// One program started in the background; killed on destruction if still
// running.
class Program {
 public:
  Program(const Sandbox& sandbox, const std::vector<std::string>& args,
          const std::string& program = ProgramPath());
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  bool Started() const { return pid_ > 0; }
  // True while the process has not ended.
  bool Running();
  // Waits up to timeoutMs for the end: the exit status (128 + N when
  // killed by signal N), or -1 on the time-out.
  int Wait(int timeoutMs);
  void Signal(int number);
  std::string Out() const;
  std::string Err() const;

 private:
  bool Reap(bool block);

  pid_t pid_ = -1;
  int status_ = -1;
  bool ended_ = false;
  std::string outPath_;
  std::string errPath_;
};

// Runs the program to its end in the sandbox (a second start, typically).
testing_support::ProcessResult RunToEnd(
    const Sandbox& sandbox, const std::vector<std::string>& args,
    int timeoutMs = 60000, const std::string& program = ProgramPath());

// Pings the socket (a message without commands) until the program that
// holds it answers.
bool WaitListening(const Sandbox& sandbox, int timeoutMs);

// Waits until a file with this extension appears in the folder and has at
// least minBytes; its path, or empty.
std::string WaitForFile(const std::string& folder, const std::string& extension,
                        long minBytes, int timeoutMs);

// An X server of its own (Xvfb on a free display) with openbox; the
// sandbox's programs are pointed at it.
class XServer {
 public:
  XServer() = default;
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // False when Xvfb did not start.
  bool Start(Sandbox* sandbox);
  const std::string& display() const { return display_; }

  // Runs an X client (xdotool, import) on this display.
  testing_support::ProcessResult Run(const std::vector<std::string>& args,
                                     int timeoutMs = 30000) const;
  // Ids of the visible windows whose name matches the regular expression.
  std::vector<std::string> VisibleWindows(const std::string& nameRegex) const;
  bool WaitVisible(const std::string& nameRegex, size_t count,
                   int timeoutMs) const;

 private:
  pid_t xvfb_ = -1;
  pid_t openbox_ = -1;
  std::string display_;
};

}  // namespace startup_test

#endif  // KESTRIUM_TESTS_KESTRIUM_STARTUP_PROGRAM_RUNNER_H_
