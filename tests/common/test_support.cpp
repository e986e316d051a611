/*
 * Holds the helpers the suites share. RunProcess forks and execs a program with three pipes, feeds
 * its stdin, and drains stdout and stderr through poll until both close or the deadline passes;
 * then it reaps the child. ChildStreams keeps the parent's pipe ends during that loop, and Spawn
 * does the child's side. TempDir makes its folder with mkdtemp and removes it by running rm
 * through RunProcess.
 */
#include "common/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace testing_support {

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string tmpl =
      std::string(base && *base ? base : "/tmp") + "/kestrium-XXXXXX";
  // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data())) path_ = buf.data();
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  RunProcess({"rm", "-rf", path_}, 30000);
}

SavedEnv::SavedEnv(const char* name) : name_(name) {
  const char* v = getenv(name);
  // Whether the variable existed is kept apart from its value, so an unset variable is unset again
  // rather than set to an empty string.
  set_ = v != nullptr;
  if (set_) value_ = v;
}

SavedEnv::~SavedEnv() {
  if (set_) {
    setenv(name_, value_.c_str(), 1);
  } else {
    unsetenv(name_);
  }
}

bool HaveProgram(const std::string& name) {
  const char* path = getenv("PATH");
  std::stringstream ss(std::string(path ? path : "/usr/bin:/bin") +
                       ":/usr/sbin:/sbin");
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0)
      return true;
  }
  return false;
}

bool PeersRequired() {
  const char* v = getenv("KESTRIUM_REQUIRE_PEERS");
  return v && std::string(v) == "1";
}

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    // One last test at the deadline, so a condition that turned true during the final sleep still
    // counts.
    if (std::chrono::steady_clock::now() >= deadline) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

namespace {

// The parent's ends of a child's standard streams while it runs: stdin is
// fed, stdout and stderr collected; each is -1 once closed.
struct ChildStreams {
  int in = -1, out = -1, err = -1;
  const std::string* input = nullptr;
  size_t written = 0;

  // Only the outputs keep the loop in RunProcess going; an open stdin alone does not.
  bool Reading() const { return out >= 0 || err >= 0; }

  static void Close(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }

  void Feed() {
    const ssize_t w =
        write(in, input->data() + written, input->size() - written);
    if (w > 0) written += static_cast<size_t>(w);
    // Closing stdin once everything is written gives the child end of file; a failed write, such
    // as EPIPE from a child that stopped reading, closes it too.
    if (w < 0 || written == input->size()) Close(&in);
  }

  static void Drain(int* fd, std::string* to) {
    char buf[65536];
    const ssize_t got = read(*fd, buf, sizeof buf);
    if (got > 0) {
      to->append(buf, static_cast<size_t>(got));
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
      Close(fd);
    }
  }

  // One wait of at most waitMs for any stream to be ready, and its turn.
  bool Poll(int waitMs, ProcessResult* r) {
    pollfd fds[3];
    int n = 0;
    if (out >= 0) fds[n++] = {out, POLLIN, 0};
    if (err >= 0) fds[n++] = {err, POLLIN, 0};
    if (in >= 0) fds[n++] = {in, POLLOUT, 0};
    const int rc = poll(fds, n, waitMs);
    // An interrupted poll counts as a turn with nothing ready; any other failure makes RunProcess
    // stop waiting.
    if (rc < 0 && errno != EINTR) return false;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in) {
        Feed();
      } else if (fds[i].fd == out) {
        Drain(&out, &r->out);
      } else {
        Drain(&err, &r->err);
      }
    }
    return true;
  }
};

// Forks and execs argv with the pipes as its standard streams; the pid, or
// -1.
pid_t Spawn(const std::vector<std::string>& argv, int in[2], int out[2],
            int err[2]) {
  const pid_t pid = fork();
  // The parent gets the pid, or -1 when fork fails, and returns; everything below runs only in the
  // child.
  if (pid != 0) return pid;
  // The pipes carry O_CLOEXEC, but the copies dup2 makes on 0, 1 and 2 do not, so only these
  // survive the exec.
  dup2(in[0], 0);
  dup2(out[1], 1);
  dup2(err[1], 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, int timeoutMs,
                         const std::string& stdinData) {
  ProcessResult r;
  if (argv.empty()) return r;
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
    return r;
  const pid_t pid = Spawn(argv, in, out, err);
  // The parent drops the child's ends, so stdout and stderr reach end of file once the child
  // exits.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  ChildStreams io{in[1], out[0], err[0], &stdinData};
  if (pid < 0) {
    ChildStreams::Close(&io.in);
    ChildStreams::Close(&io.out);
    ChildStreams::Close(&io.err);
    return r;
  }
  // Process-wide: a write to a pipe whose reader has gone returns EPIPE instead of ending the test
  // program.
  signal(SIGPIPE, SIG_IGN);
  if (stdinData.empty()) ChildStreams::Close(&io.in);
  fcntl(io.out, F_SETFL, O_NONBLOCK);
  fcntl(io.err, F_SETFL, O_NONBLOCK);
  if (io.in >= 0) fcntl(io.in, F_SETFL, O_NONBLOCK);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (io.Reading()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      r.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)
            .count();
    // Each poll waits at most 100 ms, or whatever is left when that is less (30 ms left waits 30),
    // so the deadline is checked at least that often.
    if (!io.Poll(left > 100 ? 100 : static_cast<int>(left), &r)) break;
  }
  ChildStreams::Close(&io.in);
  ChildStreams::Close(&io.out);
  ChildStreams::Close(&io.err);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by SIGKILL at the deadline reports 128 + 9 = 137.
  if (WIFEXITED(status))
    r.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    r.exitCode = 128 + WTERMSIG(status);
  return r;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool WriteFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(f);
}

std::string SourceDir() {
  const char* s = getenv("KESTRIUM_SOURCE_DIR");
  return s ? s : ".";
}

}  // namespace testing_support
