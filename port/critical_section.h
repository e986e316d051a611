// A recursive lock with the semantics of a Win32 critical section: the
// owning thread may enter it again, and must leave it as often as it
// entered. Annotated for Clang's analysis (thread_annotations.h), which does
// not model re-entry: a function that runs under a CriticalSection its
// caller already holds says so with REQUIRES instead of entering again.
#ifndef KESTRIUM_PORT_CRITICAL_SECTION_H_
#define KESTRIUM_PORT_CRITICAL_SECTION_H_

#include <mutex>

#include "port/thread_annotations.h"

namespace port {

class CAPABILITY("mutex") CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() ACQUIRE() { mutex_.lock(); }
  void Leave() RELEASE() { mutex_.unlock(); }
  bool TryEnter() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

  // For std::unique_lock / std::condition_variable_any.
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  std::recursive_mutex mutex_;
};

// Scope lock: the constructor enters, the destructor leaves.
class SCOPED_CAPABILITY ScopedLock {
 public:
  explicit ScopedLock(CriticalSection* cs) ACQUIRE(cs) : cs_(cs) {
    cs_->Enter();
  }
  explicit ScopedLock(CriticalSection& cs) ACQUIRE(cs) : cs_(&cs) {
    cs_->Enter();
  }
  ~ScopedLock() RELEASE() { cs_->Leave(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  CriticalSection* cs_;
};

}  // namespace port

// The engine's and the protocol library's names for the scope lock.
using CAutoLock = port::ScopedLock;
using CVQAutoLock = port::ScopedLock;

#endif  // KESTRIUM_PORT_CRITICAL_SECTION_H_
