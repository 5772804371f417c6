#include "support/block_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Blocks of four elements, so that a few dozen pushes cross many of them:
// every element keeps its value and its address while the list grows, and
// forEach visits each once, in order, also when the last block is part full.
TEST(BlockList, ElementsStayInPlaceAcrossBlocks) {
  for (int count : {0, 1, 4, 5, 37}) {
    tBlockList<int, 2> list;
    std::vector<int*> addresses;
    for (int i = 0; i < count; ++i) {
      list.push_back(i * 3);
      addresses.push_back(&list[static_cast<std::size_t>(i)]);
    }
    ASSERT_EQ(list.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(list.empty(), count == 0);
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(&list[static_cast<std::size_t>(i)], addresses[static_cast<std::size_t>(i)]) << count << " at " << i;
      EXPECT_EQ(list[static_cast<std::size_t>(i)], i * 3);
    }
    std::vector<int> visited;
    list.forEach([&](int& each) {
      visited.push_back(each);
      each += 1;
    });
    ASSERT_EQ(visited.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(visited[static_cast<std::size_t>(i)], i * 3);
      EXPECT_EQ(list[static_cast<std::size_t>(i)], i * 3 + 1) << "forEach changes the elements themselves";
    }
  }
}

}  // namespace
