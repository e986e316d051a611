#include "monitor_power.h"

// Xlib's headers define names (Bool, Status, None, ...) that clash with
// Qt's: they come after every Qt header and stay in this file.
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

namespace monitor_power {

namespace {

class AlwaysOn : public Source {
 public:
  bool IsOn() override { return true; }
};

// A connection of its own to the X server, used for nothing but DPMSInfo.
class X11Dpms : public Source {
 public:
  explicit X11Dpms(Display* display) : display_(display) {}
  ~X11Dpms() override { XCloseDisplay(display_); }

  bool IsOn() override {
    CARD16 level = DPMSModeOn;
    BOOL enabled = False;
    if (!DPMSInfo(display_, &level, &enabled)) return true;
    return !enabled || level == DPMSModeOn;
  }

 private:
  Display* const display_;
};

}  // namespace

std::unique_ptr<Source> MakeAlwaysOn() { return std::make_unique<AlwaysOn>(); }

std::unique_ptr<Source> MakeX11Dpms(const char* displayName) {
  Display* display = XOpenDisplay(displayName);
  if (!display) return nullptr;
  // XQueryExtension first: the DPMS calls print a complaint of Xlib's on a
  // server that lacks the extension (Xvfb does).
  int opcode, event, error;
  if (!XQueryExtension(display, "DPMS", &opcode, &event, &error) ||
      !DPMSCapable(display)) {
    XCloseDisplay(display);
    return nullptr;
  }
  return std::make_unique<X11Dpms>(display);
}

std::unique_ptr<Source> MakeFor(const QString& platformName) {
  if (platformName == QLatin1String("xcb")) {
    if (std::unique_ptr<Source> dpms = MakeX11Dpms(nullptr)) return dpms;
  }
  return MakeAlwaysOn();
}

Watch::Watch(std::unique_ptr<Source> source, std::function<void(bool)> apply)
    : source_(std::move(source)), apply_(std::move(apply)) {
  QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Poll(); });
}

void Watch::Start(int intervalMs) {
  on_ = true;
  apply_(true);
  timer_.start(intervalMs);
}

void Watch::Poll() {
  const bool on = source_->IsOn();
  if (on == on_) return;
  on_ = on;
  apply_(on);
}

}  // namespace monitor_power
