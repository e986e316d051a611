#include "unix_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <atomic>

#include "port/log.h"

namespace unix_signals {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};

// The pipe's write end for the handler; -1 while no object is installed.
std::atomic<int> signalPipe{-1};

void RestoreDefaults() {
  for (int s : kSignals) signal(s, SIG_DFL);
}

// Async-signal-safe: write(2), and errno kept for the code it interrupted.
void OnSignal(int number) {
  const int saved = errno;
  const int fd = signalPipe.load();
  if (fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe already holds a wake-up; the byte may be dropped.
    (void)!write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(Callback callback)
    : callback_(std::move(callback)) {}

TerminationSignals::~TerminationSignals() {
  if (!installed_) return;
  RestoreDefaults();
  signalPipe = -1;
}

bool TerminationSignals::Install() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    port::LogError("signal pipe: %s", strerror(errno));
    return false;
  }
  readEnd_.Reset(fds[0]);
  writeEnd_.Reset(fds[1]);
  notifier_ =
      std::make_unique<QSocketNotifier>(readEnd_.Get(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated,
                   notifier_.get(), [this] { OnReadable(); });
  signalPipe = writeEnd_.Get();
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : kSignals) {
    if (sigaction(s, &action, nullptr) != 0) {
      port::LogError("sigaction: %s", strerror(errno));
      RestoreDefaults();
      signalPipe = -1;
      return false;
    }
  }
  installed_ = true;
  return true;
}

void TerminationSignals::OnReadable() {
  unsigned char bytes[16];
  const ssize_t n = read(readEnd_.Get(), bytes, sizeof bytes);
  if (n <= 0 || fired_) return;
  // The close road runs once; a further signal ends the program.
  fired_ = true;
  RestoreDefaults();
  callback_(bytes[0]);
}

}  // namespace unix_signals
