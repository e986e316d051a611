/*
 * Runs a private X display for UI tests by spawning Xvfb and then openbox, with both programs'
 * stdout and stderr sent to /dev/null. Start must run first and in this order: StartServer learns
 * the display number from Xvfb, and StartWindowManager exports it as DISPLAY before spawning
 * openbox and waiting for it to claim the root window. Any failure sets error_ and stops whatever
 * was started. Stop, which the destructor also calls, terminates the manager before the server and
 * resets each pid to -1, so repeated calls do nothing.
 */
#include "ui_common/x_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace ui_test {

namespace {

using Clock = std::chrono::steady_clock;

// SIGTERM followed by a blocking waitpid reaps the child, leaving no zombie. Pids of 0 or below
// (never started, or already reaped) are skipped.
void StopProcess(pid_t* pid) {
  if (*pid <= 0) return;
  kill(*pid, SIGTERM);
  waitpid(*pid, nullptr, 0);
  *pid = -1;
}

// Both programs talk only to their log; the tests read the screen.
void QuietActions(posix_spawn_file_actions_t* actions) {
  posix_spawn_file_actions_addopen(actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(actions, 2, "/dev/null", O_WRONLY, 0);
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
  if (pipe(fds) != 0) {
    error_ = "pipe failed";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // -displayfd 3 makes Xvfb write its display number to descriptor 3, so the pipe's write end is
  // duplicated onto that number in the child.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  QuietActions(&actions);
  const std::string screen =
      std::to_string(width) + "x" + std::to_string(height) + "x24";
  const char* argv[] = {"Xvfb",     "-displayfd",   "3",         "-screen",
                        "0",        screen.c_str(), "-nolisten", "tcp",
                        "-noreset", nullptr};
  const int spawned = posix_spawnp(&server_, "Xvfb", &actions, nullptr,
                                   const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end; otherwise read would never return 0 when Xvfb exits, and
  // the loop would wait out the full 15 seconds.
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    server_ = -1;
    error_ = "Xvfb could not be started (is it installed?)";
    return false;
  }
  // Xvfb writes its display number once it accepts connections.
  std::string number;
  const auto until = Clock::now() + std::chrono::seconds(15);
  // Non-blocking reads let the loop check the deadline; EAGAIN falls into the 10 ms sleep branch.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  while (number.find('\n') == std::string::npos && Clock::now() < until) {
    char buf[16];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      number.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      // End of file means Xvfb closed the pipe or died before writing a whole line.
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    error_ = "Xvfb did not announce a display";
    Stop();
    return false;
  }
  // Only the text before the newline is used; for example, "1\n" yields the display ":1".
  display_ = ":" + number.substr(0, number.find('\n'));
  return true;
}

bool XSession::StartWindowManager() {
  // This changes the test process's own environment, which openbox inherits through environ, as do
  // any programs spawned later.
  setenv("DISPLAY", display_.c_str(), 1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  QuietActions(&actions);
  const char* argv[] = {"openbox", nullptr};
  const int spawned = posix_spawnp(&manager_, "openbox", &actions, nullptr,
                                   const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    manager_ = -1;
    error_ = "openbox could not be started (is it installed?)";
    Stop();
    return false;
  }
  if (!WaitForWindowManager(15000)) {
    error_ = "openbox did not take the screen";
    Stop();
    return false;
  }
  return true;
}

bool XSession::WaitForWindowManager(int timeoutMs) {
  // A manager that follows the EWMH announces itself with
  // _NET_SUPPORTING_WM_CHECK on the root window.
  xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
  // xcb_connect returns a connection object even on failure, and that object still has to be
  // released with xcb_disconnect.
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
    // If openbox has exited, it is reaped here and manager_ is set to -1, so Stop does not signal
    // or wait on a pid that no longer belongs to it.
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
