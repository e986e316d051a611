#include "synthetic/stream_clock.h"

namespace vqs {

StreamClock::StreamClock(PacedWorker* worker,
                         std::shared_ptr<VirtualClock> line)
    : worker_(worker), line_(std::move(line)) {}

StreamClock::~StreamClock() {
  if (ticket_ == 0) return;
  worker_->SetInterrupt(nullptr);
  line_->Leave(ticket_);
}

void StreamClock::Join(const std::function<uint64_t(uint64_t now)>& firstDue) {
  if (!line_ || ticket_ != 0) return;
  // Set before the first wait on the line: a stop asked from now on wakes
  // it, one asked earlier is seen by the wait itself.
  std::shared_ptr<VirtualClock> line = line_;
  worker_->SetInterrupt([line] { line->Interrupt(); });
  ticket_ = line_->Join(firstDue);
}

bool StreamClock::Wait(uint64_t dueNs) {
  if (ticket_ == 0) return worker_->WaitUntil(dueNs);
  return line_->WaitTurn(ticket_, worker_);
}

void StreamClock::Delivered(uint64_t nextDueNs) {
  if (ticket_ != 0) line_->Delivered(ticket_, nextDueNs);
}

}  // namespace vqs
