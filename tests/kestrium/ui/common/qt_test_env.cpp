#include "kestrium/ui/common/qt_test_env.h"

#include <stdlib.h>
#include <sys/stat.h>

#include "common/test_support.h"
#include "kestrium/ui/common/x_session.h"

// Qt is not built with ThreadSanitizer, so the locks and waits inside it
// are invisible: Qt Test's watchdog thread, which waits on a wait
// condition and is ended as the test program ends, would be reported as a
// race of Qt's own. Calls from Qt Test and through Qt's wait condition are
// left out; the code under test is checked as before. Likewise the list
// of posted events, which a queued signal from the playback tab's watcher
// thread grows and the main thread's event loop shrinks under Qt's own
// (futex) lock: the emit inside the tab's constructor is left out.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
extern "C" const char* __tsan_default_suppressions() {
  return "race:QWaitCondition\n"
         "called_from_lib:libQt5Test.so.5\n"
         "race:VQTabPlayback::VQTabPlayback\n";
}
#endif
#endif

namespace ui_test {

namespace {

std::string& SessionError() {
  static std::string error = "no X session was asked for";
  return error;
}

}  // namespace

void PrepareEnvironment() {
  static testing_support::TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  const std::string config = home.path() + "/.config";
  const std::string runtime = home.path() + "/run";
  mkdir(config.c_str(), 0700);
  mkdir(runtime.c_str(), 0700);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  if (!getenv("KESTRIUM_QUIET")) setenv("KESTRIUM_QUIET", "1", 1);
}

bool StartXSession() {
  // Lives until the process ends, after the application that uses it.
  static XSession session;
  if (!session.Start(1280, 800)) {
    SessionError() = session.error();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return false;
  }
  SessionError().clear();
  setenv("DISPLAY", session.display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  return true;
}

const std::string& XSessionError() { return SessionError(); }

std::string ArtifactDir() {
  const char* dir = getenv("KESTRIUM_ARTIFACT_DIR");
  return dir && *dir ? dir : ".";
}

}  // namespace ui_test
