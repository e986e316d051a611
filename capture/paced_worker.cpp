#include "paced_worker.h"

#include <chrono>

namespace vqs {

uint64_t PacedWorker::NowNs() {
  // steady_clock is CLOCK_MONOTONIC, and waits on it are absolute deadlines
  // on that clock (pthread_cond_clockwait).
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

PacedWorker::~PacedWorker() {
  if (Stop()) return;
  // Destroyed from its own thread (the last reference went in a callback):
  // the body ends by itself once that callback returns.
  port::MutexLock joining(joinMutex_);
  if (thread_.joinable()) thread_.detach();
}

bool PacedWorker::Start(
    const std::function<std::function<void()>()>& makeBody) {
  {
    port::MutexLock lock(mutex_);
    if (running_) return true;
    if (threadId_ == std::this_thread::get_id()) return false;
  }
  port::MutexLock joining(joinMutex_);
  {
    port::MutexLock lock(mutex_);
    if (running_) return true;
    running_ = true;
  }
  // Not running yet joinable: it was asked to stop from its own callback
  // and ends by itself.
  if (thread_.joinable()) thread_.join();
  std::function<void()> body = makeBody();
  port::MutexLock lock(mutex_);
  if (!body) {
    // The device could not be made ready: no thread, and not started.
    running_ = false;
    threadId_ = std::thread::id();
    return false;
  }
  stopRequested_ = false;
  // The body cannot reach WaitUntil's lock before threadId_ is set here.
  thread_ = std::thread(std::move(body));
  threadId_ = thread_.get_id();
  return true;
}

bool PacedWorker::Stop() {
  std::function<void()> interrupt;
  {
    port::MutexLock lock(mutex_);
    if (threadId_ == std::this_thread::get_id()) {
      // Asked once is enough: a second ask from the same callback must not
      // clear running_, which may already stand for a Start in progress.
      if (!stopRequested_) {
        running_ = false;
        stopRequested_ = true;
      }
      return false;
    }
  }
  // Held from the request to the join: a Start from another thread cannot
  // slip a new thread in between, which this Stop would then wait for
  // without having asked it to end.
  port::MutexLock joining(joinMutex_);
  {
    port::MutexLock lock(mutex_);
    running_ = false;
    stopRequested_ = true;
    interrupt = interrupt_;
  }
  wake_.SignalAll();
  if (interrupt) interrupt();
  if (thread_.joinable()) thread_.join();
  port::MutexLock lock(mutex_);
  threadId_ = std::thread::id();
  return true;
}

bool PacedWorker::Running() {
  port::MutexLock lock(mutex_);
  return running_;
}

bool PacedWorker::StopRequested() {
  port::MutexLock lock(mutex_);
  return stopRequested_;
}

void PacedWorker::SetInterrupt(std::function<void()> interrupt) {
  port::MutexLock lock(mutex_);
  interrupt_ = std::move(interrupt);
}

bool PacedWorker::WaitUntil(uint64_t deadlineNs) {
  const auto at = std::chrono::steady_clock::time_point(
      std::chrono::nanoseconds(deadlineNs));
  port::MutexLock lock(mutex_);
  while (!stopRequested_) {
    if (!wake_.WaitUntil(at)) return !stopRequested_;  // the deadline passed
  }
  return false;
}

}  // namespace vqs
