// A private X server (Xvfb, on the display number it picks itself) with
// the openbox window manager, which full screen needs under X11. Both are
// stopped, by their process ids, when the session is destroyed.
#ifndef KESTRIUM_TESTS_KESTRIUM_UI_COMMON_X_SESSION_H_
#define KESTRIUM_TESTS_KESTRIUM_UI_COMMON_X_SESSION_H_

#include <sys/types.h>

#include <string>

namespace ui_test {

class XSession {
 public:
  XSession() = default;
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // Starts the server with one screen of width x height x 24 and the
  // window manager, and waits until the manager has taken the screen.
  // False with error() set when either does not come up.
  bool Start(int width, int height);
  void Stop();
  // ":N" once started.
  const std::string& display() const { return display_; }
  const std::string& error() const { return error_; }

 private:
  bool StartServer(int width, int height);
  bool StartWindowManager();
  bool WaitForWindowManager(int timeoutMs);

  pid_t server_ = -1;
  pid_t manager_ = -1;
  std::string display_;
  std::string error_;
};

}  // namespace ui_test

#endif  // KESTRIUM_TESTS_KESTRIUM_UI_COMMON_X_SESSION_H_
