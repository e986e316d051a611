#include "port/event.h"

#include <chrono>

namespace port {

void Event::Set() {
  // Signalled under the lock: a waiter that sees set_ may destroy the event
  // as soon as Wait returns, which must not overlap the signal.
  MutexLock lock(mutex_);
  set_ = true;
  if (manual_)
    cond_.SignalAll();
  else
    cond_.Signal();
}

void Event::Reset() {
  MutexLock lock(mutex_);
  set_ = false;
}

bool Event::IsSet() const {
  MutexLock lock(mutex_);
  return set_;
}

bool Event::Wait(uint32_t timeoutMs) {
  MutexLock lock(mutex_);
  if (timeoutMs == kInfinite) {
    while (!set_) cond_.Wait();
  } else {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!set_) {
      if (!cond_.WaitUntil(deadline) && !set_) return false;
    }
  }
  if (!manual_) set_ = false;
  return true;
}

}  // namespace port
