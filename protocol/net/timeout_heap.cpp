/*
 * Keeps timer items in a 1-based binary min-heap stored in a vector, ordered by deadline and then
 * by insertion sequence. Push appends and sifts up. Pop moves the last item into the gap and
 * resifts it, and Remove drops matching items, compacts the rest and rebuilds the heap.
 */
#include "net/timeout_heap.h"

#include <new>
#include <utility>

namespace {
// Room is reserved in blocks so that timers added from a callback rarely
// allocate.
constexpr size_t kBlock = 1024;
}  // namespace

CTimeoutHeap::CTimeoutHeap() {
  items_.reserve(kBlock);
  // The unused slot at index 0 is what makes size 1 mean empty for Empty and Count.
  items_.push_back(TimeoutItem{});
}

bool CTimeoutHeap::Less(size_t i, size_t j) const {
  const TimeoutItem& x = items_[i];
  const TimeoutItem& y = items_[j];
  if (x.deadline != y.deadline) return x.deadline < y.deadline;
  // The tie-break on sequence keeps equal deadlines in first-in, first-out order.
  return x.sequence < y.sequence;
}

void CTimeoutHeap::SiftUp(size_t i) {
  // The parent of i is i/2, so item 5 compares with item 2; the loop stops at the root, index 1.
  while (i > 1 && Less(i, i / 2)) {
    std::swap(items_[i], items_[i / 2]);
    i /= 2;
  }
}

void CTimeoutHeap::SiftDown(size_t i) {
  const size_t n = items_.size();
  for (;;) {
    size_t smallest = i;
    const size_t left = 2 * i;
    const size_t right = left + 1;
    if (left < n && Less(left, smallest)) smallest = left;
    if (right < n && Less(right, smallest)) smallest = right;
    if (smallest == i) return;
    std::swap(items_[i], items_[smallest]);
    i = smallest;
  }
}

bool CTimeoutHeap::Push(uint64_t deadline, uint32_t id, uintptr_t a,
                        uintptr_t b) {
  if (Count() >= kMaxItems) return false;
  try {
    if (items_.size() == items_.capacity()) {
      // Capacity grows by one kBlock at a time, so a full vector of 1024 reserves 2048. A failed
      // reserve or push_back throws bad_alloc, which becomes false.
      items_.reserve(items_.capacity() + kBlock);
    }
    items_.push_back(TimeoutItem{deadline, id, a, b, nextSequence_++});
  } catch (const std::bad_alloc&) {
    return false;
  }
  SiftUp(items_.size() - 1);
  return true;
}

void CTimeoutHeap::RemoveAt(size_t i) {
  const size_t last = items_.size() - 1;
  if (i != last) {
    std::swap(items_[i], items_[last]);
  }
  items_.pop_back();
  // When the removed item was the last one, there is nothing left to reorder.
  if (i < items_.size()) {
    // The moved item may belong above or below its new place.
    SiftDown(i);
    SiftUp(i);
  }
}

TimeoutItem CTimeoutHeap::Pop() {
  // The top is copied before RemoveAt overwrites slot 1.
  TimeoutItem top = items_[1];
  RemoveAt(1);
  return top;
}

size_t CTimeoutHeap::Remove(uint32_t id, bool matchA, uintptr_t a) {
  // Keep the others, then restore the heap order bottom-up in one sweep.
  size_t kept = 1;
  for (size_t i = 1; i < items_.size(); ++i) {
    const TimeoutItem& item = items_[i];
    if (item.id == id && (!matchA || item.a == a)) continue;
    items_[kept++] = item;
  }
  const size_t removed = items_.size() - kept;
  items_.resize(kept);
  // The rebuild starts at the last parent, for example 3 when six items remain (size 7). With no
  // items left, (1-1)/2 is 0 and the loop does not run.
  for (size_t i = (items_.size() - 1) / 2; i >= 1; --i) SiftDown(i);
  return removed;
}

// The dummy slot stays. nextSequence_ is not reset, so items added later still order after earlier
// ones.
void CTimeoutHeap::Clear() { items_.resize(1); }
