#include "kestrium/ui/common/x_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace ui_test {

namespace {

using Clock = std::chrono::steady_clock;

void StopProcess(pid_t* pid) {
  if (*pid <= 0) return;
  kill(*pid, SIGTERM);
  waitpid(*pid, nullptr, 0);
  *pid = -1;
}

// Starts argv[0] from PATH with stdout and stderr to /dev/null (both
// programs talk only to their log; the tests read the screen) and, when
// passFd >= 0, that descriptor as fd 3. The child gets SIGKILL when this
// process dies, so a test that crashes or is killed leaves no X server
// behind. -1 when it could not be started.
pid_t Spawn(const std::vector<std::string>& args, int passFd) {
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: only async-signal-safe calls until exec.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, 1);
    dup2(null, 2);
  }
  if (passFd == 3) {
    fcntl(3, F_SETFD, 0);  // dup2 onto itself would keep close-on-exec
  } else if (passFd >= 0) {
    dup2(passFd, 3);
  }
  execvp(argv[0], argv.data());
  _exit(127);
}

}  // namespace

XSession::~XSession() { Stop(); }

void XSession::Stop() {
  StopProcess(&manager_);
  StopProcess(&server_);
}

bool XSession::Start(int width, int height) {
  if (!StartServer(width, height)) return false;
  if (!StartWindowManager()) return false;
  return true;
}

bool XSession::StartServer(int width, int height) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return false;
  }
  server_ = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0",
                   std::to_string(width) + "x" + std::to_string(height) + "x24",
                   "-nolisten", "tcp", "-noreset"},
                  fds[1]);
  close(fds[1]);
  if (server_ < 0) {
    close(fds[0]);
    error_ = "Xvfb could not be started";
    return false;
  }
  // Xvfb writes its display number once it accepts connections.
  std::string number;
  const auto until = Clock::now() + std::chrono::seconds(15);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  while (number.find('\n') == std::string::npos && Clock::now() < until) {
    char buf[16];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      number.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    error_ = "Xvfb did not announce a display (is it installed?)";
    Stop();
    return false;
  }
  display_ = ":" + number.substr(0, number.find('\n'));
  return true;
}

bool XSession::StartWindowManager() {
  setenv("DISPLAY", display_.c_str(), 1);
  manager_ = Spawn({"openbox"}, -1);
  if (manager_ < 0) {
    error_ = "openbox could not be started";
    Stop();
    return false;
  }
  if (!WaitForWindowManager(15000)) {
    error_ = "openbox did not take the screen (is it installed?)";
    Stop();
    return false;
  }
  return true;
}

bool XSession::WaitForWindowManager(int timeoutMs) {
  // A manager that follows the EWMH announces itself with
  // _NET_SUPPORTING_WM_CHECK on the root window.
  xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  const xcb_window_t root =
      xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const char name[] = "_NET_SUPPORTING_WM_CHECK";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
  bool ready = false;
  const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (atom && !ready && Clock::now() < until) {
    xcb_get_property_reply_t* prop = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    ready = prop && xcb_get_property_value_length(prop) > 0;
    free(prop);
    int status = 0;
    if (!ready && waitpid(manager_, &status, WNOHANG) == manager_) {
      manager_ = -1;
      break;
    }
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  free(atom);
  xcb_disconnect(c);
  return ready;
}

}  // namespace ui_test
