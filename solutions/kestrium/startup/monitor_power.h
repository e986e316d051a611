// Whether the monitor is on, for the engine, which draws the preview only
// then. At start the engine is told "on" at once, so the preview draws
// without waiting for anything; after that a source is polled and each
// change is passed on. The source is the X server's DPMS state when Qt runs
// on X11 and the server has the DPMS extension; otherwise the monitor
// counts as always on.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_STARTUP_MONITOR_POWER_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_STARTUP_MONITOR_POWER_H_

#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

namespace monitor_power {

class Source {
 public:
  virtual ~Source() = default;
  // Polled on the GUI thread.
  virtual bool IsOn() = 0;
};

// Always on.
std::unique_ptr<Source> MakeAlwaysOn();

// The DPMS state of the X display (NULL: $DISPLAY); NULL when the display
// cannot be opened or has no DPMS extension. While DPMS is disabled the
// monitor counts as on.
std::unique_ptr<Source> MakeX11Dpms(const char* display);

// The source for Qt's platform: DPMS on "xcb" when the server has it,
// otherwise always on.
std::unique_ptr<Source> MakeFor(const QString& platformName);

class Watch {
 public:
  static constexpr int kPollMs = 2000;

  // apply receives the monitor's state on the GUI thread.
  Watch(std::unique_ptr<Source> source, std::function<void(bool on)> apply);
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // Tells "on" at once, then polls every intervalMs.
  void Start(int intervalMs = kPollMs);
  // One poll: passes the source's state on when it changed.
  void Poll();

 private:
  std::unique_ptr<Source> source_;
  std::function<void(bool)> apply_;
  bool on_ = true;
  QTimer timer_;
};

}  // namespace monitor_power

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_STARTUP_MONITOR_POWER_H_
