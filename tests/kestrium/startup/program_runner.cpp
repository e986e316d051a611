/*
 * Starts the program under test and its helper processes inside a sandbox folder and watches what
 * they do. Sandbox makes the folders, keeps environment overrides and a settings map that it
 * rewrites as the program's settings file; Program and RunToEnd start the executable with
 * Sandbox::Environment(), which is read at each spawn. XServer::Start therefore has to run before
 * the programs that should use its display, since it puts DISPLAY and the xcb platform into the
 * sandbox. WaitListening pings the control socket, and XServer finds windows through xdotool.
 */
#include "program_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "instance_control.h"

extern char** environ;

namespace startup_test {

namespace {

// Shared by every Program in the test process, so each one gets its own output files: the first
// writes out-1.txt and err-1.txt, the second out-2.txt and err-2.txt.
std::atomic<int> outputCounter{0};

// The pointers point into the given strings, so those strings must outlive the result and must not
// be resized; the trailing nullptr ends the list as argv and envp require.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(&s[0]);
  pointers.push_back(nullptr);
  return pointers;
}

// The child reads /dev/null and writes stdout and stderr into the given files, truncated, mode
// 0600; posix_spawnp searches PATH when the name has no slash, and a failed spawn returns -1.
pid_t Spawn(const std::vector<std::string>& argv,
            const std::vector<std::string>& env, const std::string& out,
            const std::string& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // CStrings needs mutable strings, so the const inputs are copied into locals that live until the
  // spawn returns.
  std::vector<std::string> a = argv, e = env;
  std::vector<char*> args = CStrings(a), envp = CStrings(e);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(),
                   envp.data()) != 0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Follows the shell's convention: a normal exit gives its status, and death by a signal gives 128
// plus the signal, so SIGKILL (9) gives 137; any other status gives -1.
int StatusToCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Blank lines are dropped, so "12\n\n34\n" gives {"12", "34"} and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

}  // namespace

// The executable's path is the KESTRIUM_EXE macro, defined at build time.
std::string ProgramPath() { return KESTRIUM_EXE; }

// mkdir results are ignored, so a folder that is already there is kept. An override with an empty
// value, such as DISPLAY or LC_ALL here, removes the inherited variable, which leaves LANG to
// choose the language.
Sandbox::Sandbox() {
  mkdir(home().c_str(), 0700);
  mkdir(configHome().c_str(), 0700);
  mkdir(runtimeDir().c_str(), 0700);
  mkdir(tempDir().c_str(), 0700);
  mkdir(storage().c_str(), 0700);
  mkdir(videoFolder().c_str(), 0700);
  mkdir(snapshotFolder().c_str(), 0700);
  env_ = {
      {"HOME", home()},
      {"XDG_CONFIG_HOME", configHome()},
      {"XDG_RUNTIME_DIR", runtimeDir()},
      {"TMPDIR", tempDir()},
      {"QT_QPA_PLATFORM", "offscreen"},
      {"LANG", "C.UTF-8"},
      {"LC_ALL", ""},
      {"LC_MESSAGES", ""},
      {"LANGUAGE", ""},
      {"DISPLAY", ""},
      {"WAYLAND_DISPLAY", ""},
  };
  settings_["RootStorage"] = storage();
  // A small picture keeps the recordings of the tests short.
  settings_["VideoWidth"] = "640";
  settings_["VideoHeight"] = "480";
  // The settings file exists before any program starts, even if no setting is changed later.
  WriteSettings();
}

void Sandbox::SetSetting(const std::string& key, const std::string& value) {
  settings_[key] = value;
  WriteSettings();
}

// Each call rewrites the whole file from the map under one [General] group, so a key set once
// stays in every later write; the result of WriteFile is not checked.
void Sandbox::WriteSettings() const {
  const std::string folder = configHome() + "/Orvane";
  mkdir(folder.c_str(), 0700);
  std::string text = "[General]\n";
  for (const auto& kv : settings_) text += kv.first + "=" + kv.second + "\n";
  testing_support::WriteFile(folder + "/Kestrium V2.1.conf", text);
}

// Only programs spawned after this call see the change, because Environment() is read at each
// spawn.
void Sandbox::SetEnv(const std::string& name, const std::string& value) {
  env_[name] = value;
}

// Inherited entries are kept unless env_ overrides their name; then the non-empty overrides are
// added. DISPLAY="" in env_ thus removes the runner's DISPLAY and adds nothing.
std::vector<std::string> Sandbox::Environment() const {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // An entry with no '=' makes find return npos, so the whole entry is taken as the name.
    const std::string name = entry.substr(0, entry.find('='));
    if (env_.count(name) == 0) env.push_back(entry);
  }
  for (const auto& kv : env_) {
    if (!kv.second.empty()) env.push_back(kv.first + "=" + kv.second);
  }
  return env;
}

// A missing folder gives an empty list. A name must be longer than the extension, so a file called
// just ".mp4" is not counted. Paths come back sorted.
std::vector<std::string> Sandbox::Files(const std::string& folder,
                                        const std::string& extension) {
  std::vector<std::string> files;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return files;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() > extension.size() &&
        name.compare(name.size() - extension.size(), extension.size(),
                     extension) == 0) {
      files.push_back(folder + "/" + name);
    }
  }
  closedir(dir);
  std::sort(files.begin(), files.end());
  return files;
}

// The program starts at construction. If the spawn fails, pid_ stays -1, Running() is false and
// Wait() times out with -1.
Program::Program(const Sandbox& sandbox, const std::vector<std::string>& args,
                 const std::string& program) {
  const int n = ++outputCounter;
  outPath_ = sandbox.root() + "/out-" + std::to_string(n) + ".txt";
  errPath_ = sandbox.root() + "/err-" + std::to_string(n) + ".txt";
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = Spawn(argv, sandbox.Environment(), outPath_, errPath_);
}

// A child that is still running is killed and reaped with a blocking wait, so it does not outlive
// the test.
Program::~Program() {
  if (pid_ > 0 && !ended_) {
    kill(pid_, SIGKILL);
    Reap(true);
  }
}

// A child is reaped at most once; after that the stored status_ answers, since a second waitpid on
// a reaped pid would fail. Without block, WNOHANG makes this return false while the child still
// runs.
bool Program::Reap(bool block) {
  if (ended_) return true;
  if (pid_ <= 0) return false;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, block ? 0 : WNOHANG);
  if (r != pid_) return false;
  ended_ = true;
  status_ = StatusToCode(status);
  return true;
}

// Reaps as a side effect, so a Wait() afterwards still returns the stored code.
bool Program::Running() { return pid_ > 0 && !Reap(false); }

// Polls without blocking; -1 means the timeout ran out, but StatusToCode also gives -1 for a
// status that is neither an exit nor a signal.
int Program::Wait(int timeoutMs) {
  if (!testing_support::WaitUntil([this] { return Reap(false); }, timeoutMs)) {
    return -1;
  }
  return status_;
}

// An ended child is not signalled, because its pid may already belong to another process.
void Program::Signal(int number) {
  if (pid_ > 0 && !ended_) kill(pid_, number);
}

std::string Program::Out() const { return testing_support::ReadFile(outPath_); }
std::string Program::Err() const { return testing_support::ReadFile(errPath_); }

// env -i clears the inherited environment, and the sandbox's NAME=VALUE entries come next as
// arguments, so the child sees exactly Environment() and nothing else.
testing_support::ProcessResult RunToEnd(const Sandbox& sandbox,
                                        const std::vector<std::string>& args,
                                        int timeoutMs,
                                        const std::string& program) {
  std::vector<std::string> argv = {"env", "-i"};
  const std::vector<std::string> env = sandbox.Environment();
  argv.insert(argv.end(), env.begin(), env.end());
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  return testing_support::RunProcess(argv, timeoutMs);
}

// Each try sends an empty command list (a ping) and waits up to 1000 ms; it succeeds only once a
// running program takes the message.
bool WaitListening(const Sandbox& sandbox, int timeoutMs) {
  const QString socket = QString::fromStdString(sandbox.socketPath());
  return testing_support::WaitUntil(
      [&] {
        return instance_control::Send(socket, {}, 1000) ==
               instance_control::SendResult::kDelivered;
      },
      timeoutMs);
}

// Returns the first file, in sorted order, that has reached minBytes, or an empty string if none
// does before the timeout.
std::string WaitForFile(const std::string& folder, const std::string& extension,
                        long minBytes, int timeoutMs) {
  std::string found;
  testing_support::WaitUntil(
      [&] {
        for (const std::string& f : Sandbox::Files(folder, extension)) {
          struct stat st;
          if (stat(f.c_str(), &st) == 0 && st.st_size >= minBytes) {
            found = f;
            return true;
          }
        }
        return false;
      },
      timeoutMs);
  return found;
}

// openbox is stopped before Xvfb so the window manager does not outlive its display; each waitpid
// blocks until that process ends.
XServer::~XServer() {
  for (pid_t pid : {openbox_, xvfb_}) {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
}

// The pipe's write end becomes fd 3 in Xvfb, and -displayfd 3 has Xvfb pick a free display and
// write its number there.
bool XServer::Start(Sandbox* sandbox) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"Xvfb",        "-displayfd", "3",   "-screen", "0",
                        "1280x800x24", "-nolisten",  "tcp", nullptr};
  const int spawned = posix_spawnp(&xvfb_, "Xvfb", &actions, nullptr,
                                   const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end at once, so the read below sees end of file if Xvfb dies
  // without writing, instead of blocking forever.
  close(fds[1]);
  if (spawned != 0) {
    xvfb_ = -1;
    close(fds[0]);
    return false;
  }
  // Xvfb writes its display number once it accepts connections.
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  // On failure xvfb_ stays set, so the destructor still stops Xvfb.
  if (number.empty()) return false;
  display_ = ":" + number;
  sandbox->SetEnv("DISPLAY", display_);
  sandbox->SetEnv("QT_QPA_PLATFORM", "xcb");
  std::vector<std::string> env = sandbox->Environment();
  // Whether openbox started is not checked; a failed spawn leaves openbox_ at -1, which the
  // destructor skips.
  openbox_ = Spawn({"openbox"}, env, "/dev/null", "/dev/null");
  return true;
}

// Only DISPLAY is added to the test's own environment, so the tool talks to this server.
testing_support::ProcessResult XServer::Run(
    const std::vector<std::string>& args, int timeoutMs) const {
  std::vector<std::string> argv = {"env", "DISPLAY=" + display_};
  argv.insert(argv.end(), args.begin(), args.end());
  return testing_support::RunProcess(argv, timeoutMs);
}

// xdotool prints one window id per line, so the result holds the ids and is empty when nothing
// matches.
std::vector<std::string> XServer::VisibleWindows(
    const std::string& nameRegex) const {
  return Lines(
      Run({"xdotool", "search", "--onlyvisible", "--name", nameRegex}).out);
}

// Waits for at least count windows, not exactly count.
bool XServer::WaitVisible(const std::string& nameRegex, size_t count,
                          int timeoutMs) const {
  return testing_support::WaitUntil(
      [&] { return VisibleWindows(nameRegex).size() >= count; }, timeoutMs);
}

}  // namespace startup_test
