/*
 * Applies the same random changes to a tCompactList and a std::vector and compares their contents
 * after each step. itemsOf reads the list back through count() and operator[], so each comparison
 * tests both. A second test probes the indices just outside the list while it holds zero, one and
 * two items.
 */
#include "support/compact_list.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

struct tPair {
  char letter;
  std::int32_t day;
  bool operator==(const tPair&) const = default;
};

std::vector<tPair> itemsOf(const tCompactList<tPair>& list) {
  std::vector<tPair> items;
  for (std::int32_t i = 0; i < list.count(); ++i) items.push_back(*list[i]);
  return items;
}

static_assert(sizeof(tCompactList<tPair>) == 12 && alignof(tCompactList<tPair>) == 4);

// Adds, removals and filters in every state (empty, one element in the
// list, several in a block, back to one) agree with a vector doing the same.
TEST(CompactList, AgreesWithAVectorThroughEveryState) {
  tCompactList<tPair> list;
  std::vector<tPair> model;
  std::mt19937 random(11);
  for (int step = 0; step < 3000; ++step) {
    const int action = static_cast<int>(random() % 6);
    // Values 0 to 2 add, 3 and 4 remove, 5 filters; an empty model always adds, since random() %
    // model.size() would divide by zero.
    if (action <= 2 || model.empty()) {
      // The step number makes each item unique, so removing the wrong one of two equal letters
      // shows.
      const tPair item{static_cast<char>('A' + random() % 26), static_cast<std::int32_t>(step)};
      list.add(item);
      model.push_back(item);
    } else if (action <= 4) {
      const auto index = static_cast<std::int32_t>(random() % model.size());
      list.remove(index);
      model.erase(model.begin() + index);
    } else {
      const char above = static_cast<char>('A' + random() % 26);
      list.keepOnly([above](const tPair& item) { return item.letter <= above; });
      std::erase_if(model, [above](const tPair& item) { return item.letter > above; });
    }
    ASSERT_EQ(itemsOf(list), model) << "step " << step;
  }
}

TEST(CompactList, ABadIndexRaisesOutOfRange) {
  tCompactList<tPair> list;
  for (int filled = 0; filled < 3; ++filled) {
    for (std::int32_t index : {-1, filled}) {
      try {
        (void)list[index];
        ADD_FAILURE() << "index " << index << " of " << filled;
      } catch (const tArrayException& error) {
        EXPECT_EQ(error.code, arrayOutOfRange);
      }
      EXPECT_THROW(list.remove(index), tArrayException);
    }
    list.add({'x', filled});
  }
  EXPECT_EQ(list.count(), 3);
}

}  // namespace
