#include <gtest/gtest.h>

#include <deque>

#include "Shared/Relay/ERNet.h"

namespace qv::relay {
namespace {

// Interleaved pushes and pops across the storage's growth and compaction keep first-in
// first-out order, compared step by step with a std::deque.
TEST(ERSendQueue, KeepsOrderThroughInterleavedPushAndPop) {
  ERSendQueue<std::unique_ptr<int>> queue;
  std::deque<int> expected;
  int next = 0;
  for (int round = 0; round < 200; ++round) {
    const int pushes = (round * 7) % 11 + 1;
    const int pops = (round * 5) % 9;
    for (int i = 0; i < pushes; ++i) {
      queue.push_back(std::make_unique<int>(next));
      expected.push_back(next++);
    }
    for (int i = 0; i < pops && !expected.empty(); ++i) {
      ASSERT_FALSE(queue.empty());
      EXPECT_EQ(*queue.front(), expected.front());
      queue.pop_front();
      expected.pop_front();
    }
    ASSERT_EQ(queue.size(), expected.size());
    if (!expected.empty()) {
      EXPECT_EQ(*queue.back(), expected.back());
    }
    std::size_t i = 0;
    for (const auto& item : queue) EXPECT_EQ(*item, expected[i++]);
  }
  while (!queue.empty()) {
    EXPECT_EQ(*queue.front(), expected.front());
    queue.pop_front();
    expected.pop_front();
  }
  EXPECT_TRUE(expected.empty());
  queue.push_back(std::make_unique<int>(-1));
  EXPECT_EQ(*queue.front(), -1);
}

}  // namespace
}  // namespace qv::relay
