// One time line for the synthetic devices of a simulation that asks for it
// ("Clock=virtual" in [Library]), so that tests of what consumes frames and
// sound do not depend on the scheduler. Each started device is a stream on
// the line with the time of its next event (a frame, an audio block). An
// event is delivered only when no stream has an earlier one left and the
// event before it has been delivered: the callbacks see video and audio in
// time order and one at a time, however slowly their threads run. Nothing
// is ever dropped.
//
// The line keeps to real time while the callbacks keep up. An event that is
// ready only after its real time moves the rest of the line back by its
// lateness, so two events are never closer together in real time than on
// the line (no bursts after a stall); the line then runs behind the clock.
#ifndef KESTRIUM_CAPTURE_SYNTHETIC_VIRTUAL_CLOCK_H_
#define KESTRIUM_CAPTURE_SYNTHETIC_VIRTUAL_CLOCK_H_

#include <cstdint>
#include <functional>
#include <map>

#include "port/mutex.h"
#include "port/thread_annotations.h"

namespace vqs {

class PacedWorker;

class VirtualClock {
 public:
  VirtualClock();
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  // Adds a stream. firstDue is given the line's present time (ns since the
  // line began) and returns the time of the stream's first event, not
  // before it; it runs under the line's lock and must not call back. The
  // result is the stream's ticket.
  uint64_t Join(const std::function<uint64_t(uint64_t now)>& firstDue)
      EXCLUDES(mutex_);
  // Waits until the stream's next event is the one to deliver and real time
  // has reached it. True: the stream delivers it now and calls Delivered
  // afterwards. False: the worker was asked to stop; the stream leaves.
  bool WaitTurn(uint64_t ticket, PacedWorker* worker) EXCLUDES(mutex_);
  // The event is delivered (its callbacks have returned); the stream's next
  // one is due at nextDue.
  void Delivered(uint64_t ticket, uint64_t nextDue) EXCLUDES(mutex_);
  void Leave(uint64_t ticket) EXCLUDES(mutex_);
  // Wakes every waiting stream to look at its worker's stop request again.
  void Interrupt() EXCLUDES(mutex_);
  // CLOCK_MONOTONIC of line time 0 as the line began. Capture times are
  // reported on it: they stay on the line's own grid (the devices' events
  // keep their spacing) while the line may fall behind the clock.
  uint64_t StartNs() const { return startNs_; }

 private:
  // The stream whose event comes next (earliest, then earliest joined).
  uint64_t Earliest() const REQUIRES(mutex_);

  const uint64_t startNs_;
  port::Mutex mutex_;  // taken after a device's own lock, before a
                       // PacedWorker's (WaitTurn asks for stop requests)
  port::CondVar changed_{&mutex_};
  uint64_t anchorNs_ GUARDED_BY(mutex_);     // CLOCK_MONOTONIC of line time 0
  uint64_t lastDue_ GUARDED_BY(mutex_) = 0;  // the latest event let through
  uint64_t delivering_ GUARDED_BY(mutex_) = 0;  // its stream until
                                                // Delivered; 0 none
  uint64_t lastTicket_ GUARDED_BY(mutex_) = 0;
  std::map<uint64_t, uint64_t> due_ GUARDED_BY(mutex_);  // ticket -> time
                                                         // of its next event
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_SYNTHETIC_VIRTUAL_CLOCK_H_
