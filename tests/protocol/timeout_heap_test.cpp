/*
 * Tests CTimeoutHeap ordering and removal. Pushed items must pop by ascending deadline, with equal
 * deadlines in push order. Remove must take out every item matching an id, optionally also its a
 * value, and the rest must keep that order.
 */
#include "net/timeout_heap.h"

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Pops until empty, so the vector holds the full pop order and the heap is left empty.
std::vector<std::pair<uint64_t, uint32_t>> Drain(CTimeoutHeap* heap) {
  std::vector<std::pair<uint64_t, uint32_t>> out;
  while (!heap->Empty()) {
    const TimeoutItem item = heap->Pop();
    out.emplace_back(item.deadline, item.id);
  }
  return out;
}

TEST(TimeoutHeap, PopsByDeadlineThenInsertionOrder) {
  CTimeoutHeap heap;
  std::mt19937 rng(7);
  std::vector<std::pair<uint64_t, uint32_t>> expected;
  // Past 32 bits, around the point where a 32-bit tick count wraps, and
  // many equal deadlines.
  const uint64_t bases[] = {5, 0xFFFFFFF0ull, 0x100000005ull};
  for (uint32_t id = 0; id < 3000; ++id) {
    // Deadlines straddle 2^32, e.g. 0xFFFFFFF0 + 20 = 0x100000004, so any 32-bit truncation would
    // misorder them.
    const uint64_t deadline = bases[rng() % 3] + rng() % 40;
    ASSERT_TRUE(heap.Push(deadline, id, 0, 0));
    expected.emplace_back(deadline, id);
  }
  // stable_sort keeps equal deadlines in id order, which is push order, the tie order the heap
  // must reproduce.
  std::stable_sort(
      expected.begin(), expected.end(),
      [](const auto& x, const auto& y) { return x.first < y.first; });
  EXPECT_EQ(3000u, heap.Count());
  EXPECT_EQ(expected, Drain(&heap));
}

TEST(TimeoutHeap, RemoveTakesEveryMatchAndKeepsTheOrder) {
  struct Case {
    const char* name;
    uint32_t id;
    bool matchA;
    uintptr_t a;
    size_t removed;
  };
  const Case cases[] = {
      {"id and a", 2, true, 1, 50},
      {"id only", 2, false, 0, 100},
      {"no match", 9, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTimeoutHeap heap;
    std::mt19937 rng(11);
    for (int i = 0; i < 300; ++i) {
      // ids 0..2, a alternating 0/1.
      heap.Push(rng() % 1000, static_cast<uint32_t>(i % 3), (i / 3) % 2, 0);
    }
    EXPECT_EQ(c.removed, heap.Remove(c.id, c.matchA, c.a));
    EXPECT_EQ(300 - c.removed, heap.Count());
    uint64_t last = 0;
    while (!heap.Empty()) {
      const TimeoutItem item = heap.Pop();
      EXPECT_GE(item.deadline, last);
      last = item.deadline;
      EXPECT_FALSE(item.id == c.id && (!c.matchA || item.a == c.a));
    }
  }
}

}  // namespace
