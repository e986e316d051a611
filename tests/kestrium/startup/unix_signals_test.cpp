// SIGTERM and SIGINT reach the callback on this thread through the event
// loop, once; the default actions come back after the first signal and
// when the object goes.
#include <signal.h>

#include <vector>

#include <gtest/gtest.h>

#include "qt_application.h"
#include "unix_signals.h"

namespace {

bool DefaultAction(int number) {
  struct sigaction current;
  sigaction(number, nullptr, &current);
  return current.sa_handler == SIG_DFL;
}

TEST(UnixSignalsTest, IntoTheEventLoop) {
  startup_test::Application();
  for (int number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(number);
    std::vector<int> seen;
    {
      unix_signals::TerminationSignals termination(
          [&](int s) { seen.push_back(s); });
      ASSERT_TRUE(termination.Install());
      EXPECT_FALSE(DefaultAction(SIGTERM));
      EXPECT_FALSE(DefaultAction(SIGINT));
      ASSERT_EQ(raise(number), 0);
      // Nothing runs inside the handler itself.
      EXPECT_TRUE(seen.empty());
      ASSERT_TRUE(startup_test::ProcessEventsUntil(
          [&] { return !seen.empty(); }, 5000));
      EXPECT_EQ(seen, std::vector<int>{number});
      // A second signal would now end the program.
      EXPECT_TRUE(DefaultAction(SIGTERM));
      EXPECT_TRUE(DefaultAction(SIGINT));
    }
  }
}

TEST(UnixSignalsTest, DefaultsBackWithTheObject) {
  startup_test::Application();
  {
    unix_signals::TerminationSignals termination([](int) {});
    ASSERT_TRUE(termination.Install());
    EXPECT_FALSE(DefaultAction(SIGTERM));
  }
  EXPECT_TRUE(DefaultAction(SIGTERM));
  EXPECT_TRUE(DefaultAction(SIGINT));
}

}  // namespace
