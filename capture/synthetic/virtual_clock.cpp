#include "synthetic/virtual_clock.h"

#include <algorithm>

#include "paced_worker.h"

namespace vqs {

VirtualClock::VirtualClock() : startNs_(PacedWorker::NowNs()) {
  port::MutexLock lock(mutex_);
  anchorNs_ = startNs_;
}

uint64_t VirtualClock::Join(
    const std::function<uint64_t(uint64_t now)>& firstDue) {
  port::MutexLock lock(mutex_);
  // The present follows the clock (less the line's lateness): a stream
  // started after a pause does not deliver the pause at once.
  const uint64_t now = std::max(lastDue_, PacedWorker::NowNs() - anchorNs_);
  const uint64_t ticket = ++lastTicket_;
  due_[ticket] = std::max(firstDue(now), now);
  changed_.SignalAll();
  return ticket;
}

uint64_t VirtualClock::Earliest() const {
  uint64_t ticket = 0, best = 0;
  for (const auto& entry : due_) {
    // Tickets ascend: a tie goes to the stream that joined first.
    if (ticket == 0 || entry.second < best) {
      ticket = entry.first;
      best = entry.second;
    }
  }
  return ticket;
}

bool VirtualClock::WaitTurn(uint64_t ticket, PacedWorker* worker) {
  uint64_t deadline;
  {
    port::MutexLock lock(mutex_);
    for (;;) {
      if (worker->StopRequested()) return false;
      if (delivering_ == 0 && Earliest() == ticket) break;
      changed_.Wait();
    }
    delivering_ = ticket;
    const uint64_t due = due_[ticket];
    lastDue_ = std::max(lastDue_, due);
    const uint64_t now = PacedWorker::NowNs();
    if (now > anchorNs_ + due) anchorNs_ = now - due;  // late: the line waits
    deadline = anchorNs_ + due;
  }
  // No other stream is let through meanwhile: this one is delivering.
  return worker->WaitUntil(deadline);
}

void VirtualClock::Delivered(uint64_t ticket, uint64_t nextDue) {
  port::MutexLock lock(mutex_);
  auto it = due_.find(ticket);
  if (it != due_.end()) it->second = nextDue;
  if (delivering_ == ticket) delivering_ = 0;
  changed_.SignalAll();
}

void VirtualClock::Leave(uint64_t ticket) {
  port::MutexLock lock(mutex_);
  due_.erase(ticket);
  if (delivering_ == ticket) delivering_ = 0;
  changed_.SignalAll();
}

void VirtualClock::Interrupt() {
  port::MutexLock lock(mutex_);
  changed_.SignalAll();
}

}  // namespace vqs
