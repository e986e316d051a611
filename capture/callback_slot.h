// One callback of a capture handle with its user pointer. Setting it never
// waits for the thread that calls it: a call already under way may finish
// with the old pair, every later Get sees the new one.
#ifndef KESTRIUM_CAPTURE_CALLBACK_SLOT_H_
#define KESTRIUM_CAPTURE_CALLBACK_SLOT_H_

#include "port/mutex.h"
#include "port/thread_annotations.h"

namespace vqs {

template <class Fn>
class CallbackSlot {
 public:
  // fn nullptr clears the slot (and forgets user).
  void Set(Fn fn, void* user) EXCLUDES(mutex_) {
    port::MutexLock lock(mutex_);
    fn_ = fn;
    user_ = fn ? user : nullptr;
  }
  // The callback to make now (nullptr for none) and its user pointer; the
  // caller calls it after Get returns, under no lock.
  Fn Get(void** user) EXCLUDES(mutex_) {
    port::MutexLock lock(mutex_);
    *user = user_;
    return fn_;
  }

 private:
  port::Mutex mutex_;  // a leaf, never held during a call
  Fn fn_ GUARDED_BY(mutex_) = nullptr;
  void* user_ GUARDED_BY(mutex_) = nullptr;
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_CALLBACK_SLOT_H_
