// A plain (non-recursive) lock with its scope guard and a condition
// variable bound to it, annotated for Clang's analysis
// (thread_annotations.h). New code uses these rather than std::mutex, which
// the analysis cannot see.
#ifndef KESTRIUM_PORT_MUTEX_H_
#define KESTRIUM_PORT_MUTEX_H_

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "port/thread_annotations.h"

// ThreadSanitizer learns of a mutex at its first lock and of its end only
// through pthread_mutex_destroy, which std::mutex never calls: a later
// mutex at the same address (a lock on the stack of the next call) would
// inherit the dead one's lock order and be reported in a cycle it is not
// part of. The destructor says the mutex is gone.
#if defined(__SANITIZE_THREAD__)
#define KESTRIUM_PORT_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KESTRIUM_PORT_TSAN 1
#endif
#endif
#ifdef KESTRIUM_PORT_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace port {

class CondVar;

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
#ifdef KESTRIUM_PORT_TSAN
  ~Mutex() { __tsan_mutex_destroy(&mutex_, 0); }
#endif
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() ACQUIRE() { mutex_.lock(); }
  void Unlock() RELEASE() { mutex_.unlock(); }
  bool TryLock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }
  // Tells the analysis the caller holds the lock (checked by nothing else).
  void AssertHeld() ASSERT_CAPABILITY(this) {}

 private:
  friend class CondVar;
  std::mutex mutex_;
};

class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex* mu) ACQUIRE(mu) : mu_(mu) { mu_->Lock(); }
  explicit MutexLock(Mutex& mu) ACQUIRE(mu) : mu_(&mu) { mu_->Lock(); }
  ~MutexLock() RELEASE() { mu_->Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex* mu_;
};

// A condition variable bound to one Mutex, which every call requires held.
// The waits release it while asleep and hold it again when they return;
// like any condition variable they may wake without a signal, so callers
// wait in a loop on their condition.
class CondVar {
 public:
  explicit CondVar(Mutex* mu) : mu_(mu) {}
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  void Wait() {
    std::unique_lock<std::mutex> lock(mu_->mutex_, std::adopt_lock);
    cond_.wait(lock);
    lock.release();
  }
  // False when the deadline passed first.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mu_->mutex_, std::adopt_lock);
    const bool signalled =
        cond_.wait_until(lock, deadline) == std::cv_status::no_timeout;
    lock.release();
    return signalled;
  }
  bool WaitFor(std::chrono::nanoseconds timeout) {
    return WaitUntil(std::chrono::steady_clock::now() + timeout);
  }
  void Signal() { cond_.notify_one(); }
  void SignalAll() { cond_.notify_all(); }

 private:
  Mutex* const mu_;
  std::condition_variable cond_;
};

}  // namespace port

#endif  // KESTRIUM_PORT_MUTEX_H_
