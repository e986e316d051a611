// The thread of a capture handle: started and stopped by the exports, it
// runs a body that sleeps to absolute CLOCK_MONOTONIC deadlines between the
// callbacks it makes. Stop from any thread but the worker's own waits for
// the body to end, so no callback runs after it returns; from the worker's
// own thread (a callback stopping its own handle) it only asks, and the
// next Stop or Start from elsewhere joins the thread.
//
// Lock order: joinMutex_ before the device's own lock (the body is made
// under both) before a virtual clock's lock before mutex_. mutex_ is a
// leaf; nothing of this class is held while a callback runs.
#ifndef KESTRIUM_CAPTURE_PACED_WORKER_H_
#define KESTRIUM_CAPTURE_PACED_WORKER_H_

#include <cstdint>
#include <functional>
#include <thread>

#include "port/mutex.h"
#include "port/thread_annotations.h"

namespace vqs {

class PacedWorker {
 public:
  PacedWorker() = default;
  ~PacedWorker();
  PacedWorker(const PacedWorker&) = delete;
  PacedWorker& operator=(const PacedWorker&) = delete;

  // Starts a thread unless one runs (true either way). A thread that was
  // asked to stop from its own callback is joined first; then makeBody
  // runs, with no thread of this worker left and Running() already true
  // (so a format cannot change under it), and its result runs on the new
  // thread. False when makeBody returns an empty function (the device
  // could not be made ready: no thread is made and Running() reads false
  // again), and when called from the worker thread itself after it was
  // asked to stop: it cannot join itself.
  bool Start(const std::function<std::function<void()>()>& makeBody)
      EXCLUDES(joinMutex_, mutex_);
  // Asks the body to end and joins it (see above). True when no thread is
  // left afterwards.
  bool Stop() EXCLUDES(joinMutex_, mutex_);
  // Started (or being started) and not asked to stop since.
  bool Running() EXCLUDES(mutex_);

  // For the body: sleeps until the deadline; false when asked to stop.
  bool WaitUntil(uint64_t deadlineNs) EXCLUDES(mutex_);
  // For the body: asked to stop since it started.
  bool StopRequested() EXCLUDES(mutex_);
  // For the body: a stop also runs interrupt (outside this worker's locks),
  // so a body that waits on some other condition than WaitUntil's wakes up
  // to see the request. Empty clears it.
  void SetInterrupt(std::function<void()> interrupt) EXCLUDES(mutex_);

  static uint64_t NowNs();

 private:
  port::Mutex joinMutex_ ACQUIRED_BEFORE(mutex_);  // serialises creating
      // thread_ with asking it to stop and joining it; never taken on the
      // worker thread, never asked for while a lock the worker thread
      // takes is held
  std::thread thread_ GUARDED_BY(joinMutex_);

  port::Mutex mutex_;
  port::CondVar wake_{&mutex_};
  bool running_ GUARDED_BY(mutex_) = false;
  bool stopRequested_ GUARDED_BY(mutex_) = false;
  std::thread::id threadId_ GUARDED_BY(mutex_);
  std::function<void()> interrupt_ GUARDED_BY(mutex_);
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_PACED_WORKER_H_
