// An event in the Win32 sense: set, reset, and a wait with a time-out.
// A manual-reset event stays set until Reset; an auto-reset event releases
// one waiter and clears itself.
#ifndef KESTRIUM_PORT_EVENT_H_
#define KESTRIUM_PORT_EVENT_H_

#include <cstdint>

#include "port/mutex.h"

namespace port {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

class Event {
 public:
  Event(bool manualReset, bool initiallySet)
      : manual_(manualReset), set_(initiallySet) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // Returns true when the event was (or became) set within timeoutMs;
  // kInfinite waits for ever. An auto-reset event is cleared by the wait
  // that returns true.
  bool Wait(uint32_t timeoutMs);
  bool IsSet() const;

 private:
  const bool manual_;
  mutable Mutex mutex_;
  CondVar cond_{&mutex_};
  bool set_ GUARDED_BY(mutex_);
};

}  // namespace port

#endif  // KESTRIUM_PORT_EVENT_H_
