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

class CPacedWorker {
 public:
  CPacedWorker() = default;
  ~CPacedWorker();
  CPacedWorker(const CPacedWorker&) = delete;
  CPacedWorker& operator=(const CPacedWorker&) = delete;

  // Joins a thread that was asked to stop from its own callback. False when
  // called on that thread itself.
  bool JoinFinished();
  // Starts body on a new thread. False when a thread is still there (call
  // JoinFinished first) or running.
  bool Start(std::function<void()> body);
  // Asks the body to end and joins it (see above). True when no thread is
  // left afterwards.
  bool Stop();
  // Started and not asked to stop.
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
                          // thread
  std::thread thread_;
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_PACED_WORKER_H_
