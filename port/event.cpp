#include "port/event.h"

#include <chrono>

namespace port {

void Event::Set() {
  // Notified under the lock: a waiter that sees set_ may destroy the event
  // as soon as Wait returns, which must not overlap the notify.
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = true;
  if (manual_)
    cond_.notify_all();
  else
    cond_.notify_one();
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = false;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return set_;
}

bool Event::Wait(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto ready = [this] { return set_; };
  if (timeoutMs == kInfinite) {
    cond_.wait(lock, ready);
  } else if (!cond_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
    return false;
  }
  if (!manual_) set_ = false;
  return true;
}

}  // namespace port
