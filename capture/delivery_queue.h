// The hand-over between a device's reading thread and its consumer's
// callbacks. The reader only copies what it captured into the queue and
// goes back to the device; a thread of the queue's own makes the callbacks,
// in capture order, each item with its capture time. A callback that runs
// long (an encoder's first pictures on a busy machine) then delays what
// follows instead of costing the device its frames or its samples: only a
// full queue drops, the oldest item first, which shows as a gap in the
// capture times of what is delivered.
//
// Buffers are recycled between the two threads, so a steady stream
// allocates nothing once the queue has held as many items as it needed.
//
// Stop from any thread but the delivery thread drops what waits and joins
// it, so no callback runs after it returns; from the delivery thread (a
// callback stopping its own handle) it only asks (PacedWorker's rule).
//
// Lock order: the worker's locks (paced_worker.h) before mutex_ when a stop
// interrupts the wait; mutex_ before the worker's mutex_ when the delivery
// thread asks whether it was stopped. Nothing of this class is held while
// the sink runs.
#ifndef KESTRIUM_CAPTURE_DELIVERY_QUEUE_H_
#define KESTRIUM_CAPTURE_DELIVERY_QUEUE_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "paced_worker.h"
#include "port/mutex.h"
#include "port/thread_annotations.h"

namespace vqs {

class DeliveryQueue {
 public:
  struct Item {
    std::vector<uint8_t> bytes;
    int stride = 0;           // a picture's row pitch in pixels
    uint64_t capturedNs = 0;  // CLOCK_MONOTONIC; 0 when the device gives none
    bool end = false;         // the device went away: the last item
  };
  // Runs on the delivery thread for each item, under no lock of the queue.
  // It may swap the item's buffer for one of its own (a buffer it kept
  // earlier): what the item holds afterwards goes back to be recycled.
  using Sink = std::function<void(Item&)>;

  explicit DeliveryQueue(Sink sink);
  ~DeliveryQueue();
  DeliveryQueue(const DeliveryQueue&) = delete;
  DeliveryQueue& operator=(const DeliveryQueue&) = delete;

  // Starts the delivery thread unless it runs, holding at most depth items
  // (at least 1). False only when called from the delivery thread after it
  // was asked to stop: it cannot join itself.
  bool Start(size_t depth) EXCLUDES(mutex_);
  // Drops what waits and ends the thread (see above). True when no thread
  // is left afterwards.
  bool Stop() EXCLUDES(mutex_);

  // ---- the reading thread -------------------------------------------------
  // A buffer to fill for the next item: one that an earlier item gave back,
  // so its pages are already there, or an empty one.
  std::vector<uint8_t> Recycled() EXCLUDES(mutex_);
  // Queues an item behind the others. With depth items waiting the oldest
  // is dropped to make room: the result is how many were dropped (0 or 1).
  // An end item is never dropped, and nothing queued after it is delivered.
  int Push(Item item) EXCLUDES(mutex_);
  // Items waiting now (for tests and the statistics).
  size_t Waiting() EXCLUDES(mutex_);

 private:
  void Run() EXCLUDES(mutex_);
  // Gives item's buffer back and waits for the next item; false when
  // asked to stop.
  bool Next(Item* item) EXCLUDES(mutex_);
  void Recycle(std::vector<uint8_t> bytes) REQUIRES(mutex_);

  const Sink sink_;
  PacedWorker worker_;

  port::Mutex mutex_;  // guards the items and the spare buffers
  port::CondVar ready_{&mutex_};
  std::deque<Item> items_ GUARDED_BY(mutex_);
  std::vector<std::vector<uint8_t>> spare_ GUARDED_BY(mutex_);
  size_t depth_ GUARDED_BY(mutex_) = 1;
  bool ended_ GUARDED_BY(mutex_) = false;  // an end item was queued
};

}  // namespace vqs

#endif  // KESTRIUM_CAPTURE_DELIVERY_QUEUE_H_
