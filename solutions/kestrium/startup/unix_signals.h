// SIGTERM and SIGINT take the program's normal close road instead of
// killing it, so that a recording under way is finished as on a close from
// the window. The handler only writes the signal's number into a pipe; a
// QSocketNotifier on the other end hands it to a callback on the GUI
// thread, in the event loop. After the first signal the default actions
// come back: a second Ctrl+C ends a close that hangs at once (a recording
// then keeps its journal, from which it can be repaired).
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_STARTUP_UNIX_SIGNALS_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_STARTUP_UNIX_SIGNALS_H_

#include <functional>
#include <memory>

#include "port/fd.h"

class QSocketNotifier;

namespace unix_signals {

class TerminationSignals {
 public:
  // Runs on the GUI thread with the signal's number.
  using Callback = std::function<void(int signal)>;

  explicit TerminationSignals(Callback callback);
  // Restores the default actions.
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // Installs the handlers (the application object must exist). False when
  // the pipe or a handler could not be set up. One object at a time.
  bool Install();

 private:
  void OnReadable();

  Callback callback_;
  port::UniqueFd readEnd_;
  port::UniqueFd writeEnd_;
  std::unique_ptr<QSocketNotifier> notifier_;
  bool installed_ = false;
  bool fired_ = false;
};

}  // namespace unix_signals

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_STARTUP_UNIX_SIGNALS_H_
