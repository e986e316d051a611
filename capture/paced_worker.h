// The thread of a capture handle: started and stopped by the exports, it
// runs a body that sleeps to absolute CLOCK_MONOTONIC deadlines between the
// callbacks it makes. Stop from any thread but the worker's own waits for
// the body to end, so no callback runs after it returns; from the worker's
// own thread (a callback stopping its own handle) it only asks, and the
// next Stop or Start from elsewhere joins the thread.
#ifndef KESTRIUM_CAPTURE_PACED_WORKER_H_
#define KESTRIUM_CAPTURE_PACED_WORKER_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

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
  // thread. False when called from the worker thread itself after it was
  // asked to stop: it cannot join itself.
  bool Start(const std::function<std::function<void()>()>& makeBody);
  // Asks the body to end and joins it (see above). True when no thread is
  // left afterwards.
  bool Stop();
  // Started (or being started) and not asked to stop since.
  bool Running();

  // For the body: sleeps until the deadline; false when asked to stop.
  bool WaitUntil(uint64_t deadlineNs);

  static uint64_t NowNs();

 private:
  std::mutex mutex_;  // guards running_, stopRequested_, threadId_
  std::condition_variable wake_;
  bool running_ = false;
  bool stopRequested_ = false;
  std::thread::id threadId_;

  std::mutex joinMutex_;  // serialises creating thread_ with asking it to
                          // stop and joining it; never taken on the worker
                          // thread, never asked for while a lock the worker
                          // thread takes is held
  std::thread thread_;
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_PACED_WORKER_H_
