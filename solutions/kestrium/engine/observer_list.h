// The engine's observers in registration order. Observers are added on the
// GUI thread while engine threads may be walking the list, so every walk
// goes over a copy: an observer registered meanwhile cannot move the array
// under a caller, and no lock is held while an observer runs.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_OBSERVER_LIST_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_OBSERVER_LIST_H_

#include <vector>

#include "ivqdevicenotify.h"
#include "port/critical_section.h"
#include "port/thread_annotations.h"

class ObserverList {
 public:
  ObserverList() = default;
  ObserverList(const ObserverList&) = delete;
  ObserverList& operator=(const ObserverList&) = delete;

  // Appends (no removal, no duplicate check).
  void Add(IVQDeviceNotify* notify) {
    CAutoLock lock(lock_);
    observers_.push_back(notify);
  }

  // Calls f(observer) for every observer, skipping empty entries.
  template <typename F>
  void ForEach(F f) const {
    for (IVQDeviceNotify* n : Copy()) {
      if (n) f(n);
    }
  }

  // Asks ask(observer) in registration order until one answers answer;
  // true when one did.
  template <typename F>
  bool AskUntil(bool answer, F ask) const {
    for (IVQDeviceNotify* n : Copy()) {
      if (n && ask(n) == answer) return true;
    }
    return false;
  }

 private:
  std::vector<IVQDeviceNotify*> Copy() const {
    CAutoLock lock(lock_);
    return observers_;
  }

  // A leaf: held only while the list is appended to or copied, so nothing
  // else is ever taken under it (it is itself taken under the encoder and
  // audio-device locks when those notify).
  mutable port::CriticalSection lock_;
  std::vector<IVQDeviceNotify*> observers_ GUARDED_BY(lock_);
};

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_ENGINE_OBSERVER_LIST_H_
