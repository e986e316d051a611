// One QCoreApplication for the in-process tests that need an event loop,
// translators or socket notifiers; made on first use, kept to the end. And
// GoogleTest's printer for QString, which these tests compare.
#ifndef KESTRIUM_TESTS_KESTRIUM_STARTUP_QT_APPLICATION_H_
#define KESTRIUM_TESTS_KESTRIUM_STARTUP_QT_APPLICATION_H_

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <ostream>

// A failure shows the text in quotes, not its UTF-16 units as bytes. Found
// by argument lookup, so at global scope beside QString; here, in the one
// header every suite of the folder that compares QStrings includes, so
// that no file of a program prints them the other way.
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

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
