// The queue under the socket's send list and the RTMP client's buffers:
// order kept across wrapping and growing, items taken from the middle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/fifo_ring.h"

namespace {

std::vector<int> Contents(const FifoRing<int>& ring) {
  std::vector<int> out;
  for (size_t i = 0; i < ring.size(); ++i) out.push_back(ring[i]);
  return out;
}

TEST(FifoRingTest, KeepsOrderWhileWrappingAndGrowing) {
  FifoRing<int> ring(4);
  int next = 0, expected = 0;
  // Depths 1 to 9: the ring wraps at every depth and grows past 4 and 8.
  for (int depth = 1; depth <= 9; ++depth) {
    for (int round = 0; round < 10; ++round) {
      while (ring.size() < static_cast<size_t>(depth)) ring.push_back(next++);
      ASSERT_EQ(ring.front(), expected);
      ASSERT_EQ(ring.pop_front(), expected++);
    }
  }
  EXPECT_EQ(ring.capacity(), 16u);
  EXPECT_EQ(Contents(ring).size(), 8u);
  EXPECT_EQ(Contents(ring).front(), expected);
  EXPECT_EQ(Contents(ring).back(), next - 1);
}

TEST(FifoRingTest, TakesAnyItemAndKeepsTheOthersInOrder) {
  struct Case {
    size_t take;
    std::vector<int> left;
  } const cases[] = {
      {0, {1, 2, 3, 4}},
      {2, {0, 1, 3, 4}},
      {4, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    FifoRing<int> ring(4);
    // Start part-way round, so the items wrap.
    ring.push_back(-1);
    ring.push_back(-1);
    ring.pop_front();
    ring.pop_front();
    for (int i = 0; i < 5; ++i) ring.push_back(i);
    EXPECT_EQ(ring.take(c.take), static_cast<int>(c.take)) << c.take;
    EXPECT_EQ(Contents(ring), c.left) << c.take;
  }
}

TEST(FifoRingTest, PoppedItemsHandOverWhatTheyOwn) {
  FifoRing<std::string> ring(2);
  const std::string big(1000, 'x');
  ring.push_back(big);
  ring.push_back(big + "y");
  EXPECT_EQ(ring.pop_front(), big);
  EXPECT_EQ(ring.take(0), big + "y");
  EXPECT_TRUE(ring.empty());
  // The slots were moved from: nothing of the items stays behind.
  ring.push_back("a");
  ring.push_back("b");
  FifoRing<std::string> other(1);
  other.swap(ring);
  EXPECT_TRUE(ring.empty());
  EXPECT_EQ(other.pop_front(), "a");
  EXPECT_EQ(other.pop_front(), "b");
}

}  // namespace
