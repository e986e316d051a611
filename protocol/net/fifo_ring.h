// FifoRing: a first-in first-out queue over one array that is reused as
// it wraps. It grows (doubling) only when it holds more than ever before,
// so a queue that is filled and drained at a steady depth allocates
// nothing after its first rounds, where a std::deque allocates and frees a
// block every few dozen items. Not locked: the owner's lock guards it.
//
// Slots that are popped are moved from, so an item that owns memory hands
// it over whole when it leaves.
#ifndef KESTRIUM_PROTOCOL_NET_FIFO_RING_H_
#define KESTRIUM_PROTOCOL_NET_FIFO_RING_H_

#include <cstddef>
#include <utility>
#include <vector>

template <typename T>
class FifoRing {
 public:
  explicit FifoRing(size_t capacity = 16)
      : slots_(capacity > 0 ? capacity : 1) {}

  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }
  size_t capacity() const { return slots_.size(); }

  // The i-th item from the oldest (0).
  T& operator[](size_t i) { return slots_[(head_ + i) % slots_.size()]; }
  const T& operator[](size_t i) const {
    return slots_[(head_ + i) % slots_.size()];
  }
  T& front() { return slots_[head_]; }

  void push_back(T item) {
    if (count_ == slots_.size()) Grow();
    slots_[(head_ + count_) % slots_.size()] = std::move(item);
    ++count_;
  }
  // Moves the oldest item out.
  T pop_front() {
    T item = std::move(slots_[head_]);
    head_ = (head_ + 1) % slots_.size();
    --count_;
    return item;
  }
  // Moves the i-th item out; the items after it move up one place, so the
  // order of the rest is kept.
  T take(size_t i) {
    if (i == 0) return pop_front();
    T item = std::move((*this)[i]);
    for (size_t j = i; j + 1 < count_; ++j)
      (*this)[j] = std::move((*this)[j + 1]);
    --count_;
    return item;
  }
  void swap(FifoRing& other) noexcept {
    slots_.swap(other.slots_);
    std::swap(head_, other.head_);
    std::swap(count_, other.count_);
  }

 private:
  void Grow() {
    std::vector<T> bigger(slots_.size() * 2);
    for (size_t i = 0; i < count_; ++i) bigger[i] = std::move((*this)[i]);
    slots_.swap(bigger);
    head_ = 0;
  }

  std::vector<T> slots_;
  size_t head_ = 0;
  size_t count_ = 0;
};

#endif  // KESTRIUM_PROTOCOL_NET_FIFO_RING_H_
