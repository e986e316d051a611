// One callback of a capture handle with its user pointer. Setting it never
// waits for the thread that calls it: a call already under way may finish
// with the old pair, every later Get sees the new one.
#ifndef KESTRIUM_CAPTURE_CALLBACK_SLOT_H_
#define KESTRIUM_CAPTURE_CALLBACK_SLOT_H_

#include <mutex>

namespace vqs {

template <class Fn>
class CallbackSlot {
 public:
  // fn nullptr clears the slot (and forgets user).
  void Set(Fn fn, void* user) {
    std::lock_guard<std::mutex> lock(mutex_);
    fn_ = fn;
    user_ = fn ? user : nullptr;
  }
  // The callback to make now (nullptr for none) and its user pointer; the
  // caller calls it after Get returns, under no lock.
  Fn Get(void** user) {
    std::lock_guard<std::mutex> lock(mutex_);
    *user = user_;
    return fn_;
  }

 private:
  std::mutex mutex_;  // guards fn_ and user_ only; never held during a call
  Fn fn_ = nullptr;
  void* user_ = nullptr;
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_CALLBACK_SLOT_H_
