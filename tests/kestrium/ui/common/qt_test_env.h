// What every Qt Test program of the window does before it creates its
// application: HOME and the XDG folders point at a private temporary
// folder (no test reads or writes the user's settings or autostart
// entries), and the libraries' diagnostics stay quiet. The X11 form also
// starts a private X server with a window manager and points DISPLAY at
// it; without one the program runs offscreen and its test says why.
#ifndef KESTRIUM_TESTS_KESTRIUM_UI_COMMON_QT_TEST_ENV_H_
#define KESTRIUM_TESTS_KESTRIUM_UI_COMMON_QT_TEST_ENV_H_

#include <QApplication>
#include <QTest>
#include <string>

#include "common/test_support.h"

namespace ui_test {

void PrepareEnvironment();

// Starts Xvfb and openbox for the rest of the process (stopped at exit)
// and points DISPLAY and QT_QPA_PLATFORM at them. False, with the reason
// in XSessionError(), when that fails; the program then runs offscreen.
bool StartXSession();
const std::string& XSessionError();

// Where a test keeps what CI should keep (screenshots): the test's build
// folder, from KESTRIUM_ARTIFACT_DIR, else the working folder.
std::string ArtifactDir();

}  // namespace ui_test

// REQUIRE_PEER for a Qt Test function: when available is false the test
// fails under ./test.sh (KESTRIUM_REQUIRE_PEERS=1) and is skipped in a bare
// ctest; what (a C string) says what is missing.
#define QREQUIRE_PEER(available, what)                     \
  do {                                                     \
    if (!(available)) {                                    \
      if (::testing_support::PeersRequired()) QFAIL(what); \
      QSKIP(what);                                         \
    }                                                      \
  } while (0)

// main() of an offscreen Qt Test program.
#define KESTRIUM_QTEST_MAIN(TestClass)      \
  int main(int argc, char** argv) {         \
    ::ui_test::PrepareEnvironment();        \
    QApplication app(argc, argv);           \
    TestClass test;                         \
    return QTest::qExec(&test, argc, argv); \
  }

// main() of a Qt Test program that runs on its own X server.
#define KESTRIUM_QTEST_MAIN_X11(TestClass)  \
  int main(int argc, char** argv) {         \
    ::ui_test::PrepareEnvironment();        \
    ::ui_test::StartXSession();             \
    QApplication app(argc, argv);           \
    TestClass test;                         \
    return QTest::qExec(&test, argc, argv); \
  }

#endif  // KESTRIUM_TESTS_KESTRIUM_UI_COMMON_QT_TEST_ENV_H_
