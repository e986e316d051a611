#include "delivery_queue.h"

#include <utility>

namespace vqs {

DeliveryQueue::DeliveryQueue(Sink sink) : sink_(std::move(sink)) {
  worker_.SetInterrupt([this] {
    port::MutexLock lock(mutex_);
    ready_.SignalAll();
  });
}

DeliveryQueue::~DeliveryQueue() {
  worker_.Stop();
  worker_.SetInterrupt(nullptr);
}

bool DeliveryQueue::Start(size_t depth) {
  {
    port::MutexLock lock(mutex_);
    depth_ = depth > 0 ? depth : 1;
  }
  return worker_.Start([this]() -> std::function<void()> {
    // No delivery thread is left here: what an earlier run left behind
    // (after the device went away) is not this run's.
    port::MutexLock lock(mutex_);
    while (!items_.empty()) {
      Recycle(std::move(items_.front().bytes));
      items_.pop_front();
    }
    ended_ = false;
    return [this] { Run(); };
  });
}

bool DeliveryQueue::Stop() {
  if (!worker_.Stop()) return false;
  port::MutexLock lock(mutex_);
  while (!items_.empty()) {
    Recycle(std::move(items_.front().bytes));
    items_.pop_front();
  }
  return true;
}

std::vector<uint8_t> DeliveryQueue::Recycled() {
  port::MutexLock lock(mutex_);
  if (spare_.empty()) return {};
  std::vector<uint8_t> bytes = std::move(spare_.back());
  spare_.pop_back();
  return bytes;
}

int DeliveryQueue::Push(Item item) {
  port::MutexLock lock(mutex_);
  if (ended_) {
    Recycle(std::move(item.bytes));
    return 0;
  }
  int dropped = 0;
  if (!item.end && items_.size() >= depth_) {
    Recycle(std::move(items_.front().bytes));
    items_.pop_front();
    dropped = 1;
  }
  ended_ = item.end;
  items_.push_back(std::move(item));
  ready_.Signal();
  return dropped;
}

size_t DeliveryQueue::Waiting() {
  port::MutexLock lock(mutex_);
  return items_.size();
}

void DeliveryQueue::Recycle(std::vector<uint8_t> bytes) {
  // As many spares as the queue may hold, plus the one being delivered and
  // the one being filled.
  if (bytes.capacity() > 0 && spare_.size() < depth_ + 2)
    spare_.push_back(std::move(bytes));
}

bool DeliveryQueue::Next(Item* item) {
  port::MutexLock lock(mutex_);
  // The item delivered last gives its buffer back first.
  Recycle(std::move(item->bytes));
  item->bytes = std::vector<uint8_t>();
  for (;;) {
    if (worker_.StopRequested()) return false;
    if (!items_.empty()) break;
    ready_.Wait();
  }
  *item = std::move(items_.front());
  items_.pop_front();
  return true;
}

void DeliveryQueue::Run() {
  Item item;
  while (Next(&item)) {
    sink_(item);
    if (item.end) {
      worker_.Stop();  // from its own thread: reads as stopped from now on
      return;
    }
  }
}

}  // namespace vqs
