// How the thread of one synthetic device waits for its next event: until
// its time on CLOCK_MONOTONIC, or, in a simulation with a virtual clock,
// until its turn on the line the devices share (virtual_clock.h).
#ifndef KESTRIUM_CAPTURE_SYNTHETIC_STREAM_CLOCK_H_
#define KESTRIUM_CAPTURE_SYNTHETIC_STREAM_CLOCK_H_

#include <cstdint>
#include <functional>
#include <memory>

#include "paced_worker.h"
#include "synthetic/virtual_clock.h"

namespace vqs {

class StreamClock {
 public:
  // line null: the real clock. Lives on the device's thread, for one run.
  StreamClock(PacedWorker* worker, std::shared_ptr<VirtualClock> line);
  ~StreamClock();
  StreamClock(const StreamClock&) = delete;
  StreamClock& operator=(const StreamClock&) = delete;

  bool IsVirtual() const { return line_ != nullptr; }
  // Virtual clock only: joins the line (VirtualClock::Join).
  void Join(const std::function<uint64_t(uint64_t now)>& firstDue);
  // Waits until the event due at dueNs may be delivered; false when the
  // worker was asked to stop.
  bool Wait(uint64_t dueNs);
  // After an event's callbacks: the next one is due at nextDueNs.
  void Delivered(uint64_t nextDueNs);
  // The capture time (CLOCK_MONOTONIC ns) of an instant given as the
  // device's due times are: on the real clock they are that already.
  uint64_t CaptureNs(uint64_t dueNs) const {
    return line_ ? line_->StartNs() + dueNs : dueNs;
  }

 private:
  PacedWorker* const worker_;
  const std::shared_ptr<VirtualClock> line_;
  uint64_t ticket_ = 0;  // 0: not on the line
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_SYNTHETIC_STREAM_CLOCK_H_
