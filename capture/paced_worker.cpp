#include "paced_worker.h"

#include <chrono>

namespace vqs {

uint64_t PacedWorker::NowNs() {
  // steady_clock is CLOCK_MONOTONIC, and waits on it are absolute deadlines
  // on that clock (pthread_cond_clockwait).
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

PacedWorker::~PacedWorker() {
  if (!Stop() && thread_.joinable()) thread_.detach();
}

bool PacedWorker::Start(const std::function<std::function<void()>()>& makeBody) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) return true;
    if (threadId_ == std::this_thread::get_id()) return false;
  }
  std::lock_guard<std::mutex> joining(joinMutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) return true;
    running_ = true;
  }
  // Not running yet joinable: it was asked to stop from its own callback
  // and ends by itself.
  if (thread_.joinable()) thread_.join();
  std::function<void()> body = makeBody();
  std::lock_guard<std::mutex> lock(mutex_);
  stopRequested_ = false;
  // The body cannot reach WaitUntil's lock before threadId_ is set here.
  thread_ = std::thread(std::move(body));
  threadId_ = thread_.get_id();
  return true;
}

bool PacedWorker::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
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
  std::lock_guard<std::mutex> joining(joinMutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    stopRequested_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  threadId_ = std::thread::id();
  return true;
}

bool PacedWorker::Running() {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

bool PacedWorker::WaitUntil(uint64_t deadlineNs) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto at = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadlineNs));
  return !wake_.wait_until(lock, at, [this] { return stopRequested_; });
}

}  // namespace vqs
