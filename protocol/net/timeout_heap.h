// A min-heap of timer items ordered by their deadline. Deadlines are 64-bit
// millisecond ticks, so ordering survives the wrap of 32-bit tick counts;
// items that fall due at the same tick come out in the order they went in.
// Not locked: the owning socket guards it with its timer lock.
#ifndef KESTRIUM_PROTOCOL_NET_TIMEOUT_HEAP_H_
#define KESTRIUM_PROTOCOL_NET_TIMEOUT_HEAP_H_

#include <cstddef>
#include <cstdint>
#include <vector>

struct TimeoutItem {
  uint64_t deadline;  // tick count in milliseconds
  uint32_t id;
  uintptr_t a;
  uintptr_t b;
  uint64_t sequence;  // insertion order, breaks ties between equal deadlines
};

class CTimeoutHeap {
 public:
  // The heap never holds more items than this.
  static constexpr size_t kMaxItems = 0x7FFFFFFF;

  CTimeoutHeap();

  // Adds an item; false when the heap is full or cannot grow.
  bool Push(uint64_t deadline, uint32_t id, uintptr_t a, uintptr_t b);
  bool Empty() const { return items_.size() == 1; }
  size_t Count() const { return items_.size() - 1; }
  // The earliest item; the heap must not be empty.
  const TimeoutItem& Top() const { return items_[1]; }
  // Removes the earliest item; the heap must not be empty.
  TimeoutItem Pop();
  // Removes every item with this id (and this a, when matchA); returns how
  // many went.
  size_t Remove(uint32_t id, bool matchA, uintptr_t a);
  void Clear();

 private:
  bool Less(size_t i, size_t j) const;
  void SiftUp(size_t i);
  void SiftDown(size_t i);
  void RemoveAt(size_t i);

  // 1-based: items_[0] is unused so a node's children are 2i and 2i+1.
  std::vector<TimeoutItem> items_;
  uint64_t nextSequence_ = 0;
};

#endif  // KESTRIUM_PROTOCOL_NET_TIMEOUT_HEAP_H_
