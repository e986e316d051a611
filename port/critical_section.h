// A recursive lock with the semantics of a Win32 critical section: the
// owning thread may enter it again, and must leave it as often as it entered.
#ifndef KESTRIUM_PORT_CRITICAL_SECTION_H_
#define KESTRIUM_PORT_CRITICAL_SECTION_H_

#include <mutex>

namespace port {

class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }
  bool TryEnter() { return mutex_.try_lock(); }

  // For std::unique_lock / std::condition_variable_any.
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  bool try_lock() { return mutex_.try_lock(); }

 private:
  std::recursive_mutex mutex_;
};

// Scope lock: the constructor enters, the destructor leaves.
class ScopedLock {
 public:
  explicit ScopedLock(CriticalSection* cs) : cs_(cs) { cs_->Enter(); }
  explicit ScopedLock(CriticalSection& cs) : cs_(&cs) { cs_->Enter(); }
  ~ScopedLock() { cs_->Leave(); }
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
