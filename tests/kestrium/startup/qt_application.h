// One QCoreApplication for the in-process tests that need an event loop,
// translators or socket notifiers; made on first use, kept to the end.
#ifndef KESTRIUM_TESTS_KESTRIUM_STARTUP_QT_APPLICATION_H_
#define KESTRIUM_TESTS_KESTRIUM_STARTUP_QT_APPLICATION_H_

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace startup_test {

inline QCoreApplication* Application() {
  static int argc = 1;
  static char name[] = "startup_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = QCoreApplication::instance()
                                     ? QCoreApplication::instance()
                                     : new QCoreApplication(argc, argv);
  return app;
}

// Runs the event loop until pred holds; false when it still does not after
// timeoutMs.
inline bool ProcessEventsUntil(const std::function<bool()>& pred,
                               int timeoutMs) {
  Application();
  QElapsedTimer timer;
  timer.start();
  while (!pred()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace startup_test

#endif  // KESTRIUM_TESTS_KESTRIUM_STARTUP_QT_APPLICATION_H_
