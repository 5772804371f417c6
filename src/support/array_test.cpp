/*
 * Checks tArray through its public operations, with elements that write their id to a shared list
 * when destroyed, so ownership shows as which ids appear there and in what order. The tests of
 * growth, removal and release fill an array, act on it, then compare its slots with the expected
 * pointers and read the destroyed list. That list is declared ahead of the array, because it must
 * outlive every element that refers to it. Failed allocations are provoked in a child process with
 * little address space, which reports through its exit status.
 */
#include "support/array.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/text.h"
#include "platform/test_platform.h"

namespace {

// An element that records its own destruction, so that a test sees which
// elements the array destroyed and in what order.
struct tTracked {
  tTracked(int id, std::vector<int>& destroyed) : id(id), destroyed(destroyed) {}
  ~tTracked() { destroyed.push_back(id); }
  int id;
  // Set only for sorting; the id keeps the creation order, which shows whether equal keys stayed
  // in place.
  int key = 0;
  std::vector<int>& destroyed;
};

// Fills an array with count tracked elements numbered from 0 and returns
// their pointers in order.
std::vector<tTracked*> fill(tArray<tTracked>& array, int count, std::vector<int>& destroyed) {
  // The array owns the elements. The returned pointers are plain copies: after a removal they
  // still serve for comparing, but not for reading the destroyed element.
  std::vector<tTracked*> added;
  for (int i = 0; i < count; ++i) {
    added.push_back(new tTracked(i, destroyed));
    array.add(added.back());
  }
  return added;
}

// Compares addresses, not contents. The count is asserted first because the loop indexes expected
// up to array.count(), so a longer array would read past its end. A failed assertion leaves this
// helper only; the calling test goes on.
void expectHolds(const tArray<tTracked>& array, const std::vector<tTracked*>& expected) {
  ASSERT_EQ(array.count(), static_cast<std::int32_t>(expected.size()));
  for (std::int32_t i = 0; i < array.count(); ++i) EXPECT_EQ(array[i], expected[static_cast<std::size_t>(i)]) << i;
}

// Pairs the step asked for with the delta the array should settle on, which is never below 16.
struct tGrowthCase {
  std::int32_t step;
  std::int32_t delta;
  // A block obtained as needed is smaller while the list is short; what the
  // array reports and holds is the same.
  tArrayBlock block = tArrayBlock::whole;
};

class ArrayGrowth : public testing::TestWithParam<tGrowthCase> {};

// With step 10 the delta is 16: sixteen adds leave the capacity at 16, the seventeenth makes it
// 32, and ids 17 to 32 bring the count to 33 and the capacity to 48.
TEST_P(ArrayGrowth, StartsWithOneStepAndGrowsByOneStepWhenFull) {
  const tGrowthCase& c = GetParam();
  std::vector<int> destroyed;
  tArray<tTracked> array(c.step, c.block);
  EXPECT_EQ(array.delta(), c.delta);
  EXPECT_EQ(array.capacity(), c.delta);
  EXPECT_EQ(array.count(), 0);

  std::vector<tTracked*> added = fill(array, c.delta, destroyed);
  EXPECT_EQ(array.capacity(), c.delta) << "a full block does not grow before the next add";
  expectHolds(array, added);

  added.push_back(new tTracked(c.delta, destroyed));
  array.add(added.back());
  EXPECT_EQ(array.capacity(), 2 * c.delta);
  expectHolds(array, added);

  // Adds delta more elements, one beyond two full steps, so that a third step is needed. Doubling
  // would give four steps here instead of three.
  for (int i = c.delta + 1; i <= 2 * c.delta; ++i) {
    added.push_back(new tTracked(i, destroyed));
    array.add(added.back());
  }
  EXPECT_EQ(array.capacity(), 3 * c.delta) << "growth is linear, never doubling";
  expectHolds(array, added);
  EXPECT_TRUE(destroyed.empty()) << "growth moves pointers, never the elements";
}

// Steps 10, 0 and -5 are raised to 16, while 17 shows that larger steps are not rounded. Obtained
// as needed, a delta of 17 grows the block through 2, 4, 8 and 16 slots and is then cut off at 17
// rather than reaching 32.
INSTANTIATE_TEST_SUITE_P(Steps, ArrayGrowth,
                         testing::Values(tGrowthCase{32, 32}, tGrowthCase{10, 16}, tGrowthCase{16, 16},
                                         tGrowthCase{17, 17}, tGrowthCase{0, 16}, tGrowthCase{-5, 16},
                                         tGrowthCase{100, 100}, tGrowthCase{32, 32, tArrayBlock::asNeeded},
                                         tGrowthCase{17, 17, tArrayBlock::asNeeded},
                                         tGrowthCase{10, 16, tArrayBlock::asNeeded}));

TEST(Array, DefaultStepIs32) {
  tArray<int> array;
  EXPECT_EQ(array.delta(), 32);
  EXPECT_EQ(array.capacity(), 32);
}

struct tBadIndexCase {
  const char* operation;
  std::function<void(tArray<tTracked>&)> call;
};

// Indexes are checked against the count, not the capacity: with 3 elements in 32 slots, index 3
// must fail although its slot is allocated.
TEST(Array, BadIndexRaisesOutOfRangeAndChangesNothing) {
  const std::vector<tBadIndexCase> cases = {
      {"element at -1", [](tArray<tTracked>& a) { (void)a[-1]; }},
      {"element at count", [](tArray<tTracked>& a) { (void)a[a.count()]; }},
      {"element at INT32_MIN", [](tArray<tTracked>& a) { (void)a[INT32_MIN]; }},
      {"element at capacity", [](tArray<tTracked>& a) { (void)a[a.capacity()]; }},
      {"remove -1", [](tArray<tTracked>& a) { a.remove(-1); }},
      {"remove count", [](tArray<tTracked>& a) { a.remove(a.count()); }},
      {"release -1", [](tArray<tTracked>& a) { (void)a.release(-1); }},
      {"release count", [](tArray<tTracked>& a) { (void)a.release(a.count()); }},
  };
  for (const tBadIndexCase& c : cases) {
    SCOPED_TRACE(c.operation);
    // Each operation gets a fresh array and list, so damage done by one cannot show up under the
    // name of another.
    std::vector<int> destroyed;
    tArray<tTracked> array;
    std::vector<tTracked*> added = fill(array, 3, destroyed);
    try {
      c.call(array);
      ADD_FAILURE() << "no exception";
    } catch (const tArrayException& e) {
      EXPECT_EQ(e.code, arrayOutOfRange);
    }
    expectHolds(array, added);
    EXPECT_EQ(array.capacity(), 32);
    EXPECT_TRUE(destroyed.empty());
  }
}

// The block already has 32 slots here, but none holds an element, so even index 0 is out of range.
TEST(Array, IndexCheckOnAnEmptyArray) {
  tArray<int> array;
  EXPECT_THROW((void)array[0], tArrayException);
  EXPECT_THROW(array.remove(0), tArrayException);
}

// The ids in left equal positions in the list fill returns, because fill numbers its elements from
// 0.
struct tRemoveCase {
  int removed;
  std::vector<int> left;
};

class ArrayRemove : public testing::TestWithParam<tRemoveCase> {};

TEST_P(ArrayRemove, DestroysTheElementAndMovesTheLaterOnesUp) {
  const tRemoveCase& c = GetParam();
  std::vector<int> destroyed;
  tArray<tTracked> array;
  std::vector<tTracked*> added = fill(array, 3, destroyed);

  // The returned reference must be the array itself, so that calls can be chained.
  EXPECT_EQ(&array.remove(c.removed), &array);
  EXPECT_EQ(destroyed, std::vector<int>{c.removed});
  std::vector<tTracked*> expected;
  for (int id : c.left) expected.push_back(added[static_cast<std::size_t>(id)]);
  expectHolds(array, expected);
  EXPECT_EQ(array.capacity(), 32);
}

INSTANTIATE_TEST_SUITE_P(Positions, ArrayRemove,
                         testing::Values(tRemoveCase{0, {1, 2}}, tRemoveCase{1, {0, 2}}, tRemoveCase{2, {0, 1}}));

// A step of 32 takes 100 elements in four steps, hence 128 slots. Removing index 0 each time moves
// the next element to the front, so the ids are recorded in ascending order.
TEST(Array, RemovingEveryElementNeverShrinksTheBlock) {
  std::vector<int> destroyed;
  tArray<tTracked> array(32);
  fill(array, 100, destroyed);
  EXPECT_EQ(array.capacity(), 128);
  while (array.count() > 0) array.remove(0);
  EXPECT_EQ(array.count(), 0);
  EXPECT_EQ(array.capacity(), 128);
  std::vector<int> inOrder;
  for (int i = 0; i < 100; ++i) inOrder.push_back(i);
  EXPECT_EQ(destroyed, inOrder);
}

TEST(Array, ReleaseHandsTheElementBackWithoutDestroyingIt) {
  std::vector<int> destroyed;
  tArray<tTracked> array;
  std::vector<tTracked*> added = fill(array, 3, destroyed);
  // Ownership passes to the unique_ptr, which destroys element 1 at the end of the test; the array
  // must no longer know it, or it would be destroyed twice.
  std::unique_ptr<tTracked> taken(array.release(1));
  EXPECT_EQ(taken.get(), added[1]);
  EXPECT_TRUE(destroyed.empty());
  expectHolds(array, {added[0], added[2]});
}

// The inner scope ends the array's life while the list is still there to be read. Forty elements
// enter as raw pointers and the last through the overload that takes an owner; both kinds must be
// destroyed exactly once.
TEST(Array, DestructionDestroysEveryElementInIndexOrder) {
  std::vector<int> destroyed;
  {
    tArray<tTracked> array(16);
    fill(array, 40, destroyed);
    array.add(std::make_unique<tTracked>(40, destroyed));
    EXPECT_TRUE(destroyed.empty());
  }
  std::vector<int> inOrder;
  for (int i = 0; i <= 40; ++i) inOrder.push_back(i);
  EXPECT_EQ(destroyed, inOrder);
}

TEST(Array, AListHeldByPointerDestroysItsElements) {
  std::vector<int> destroyed;
  auto list = std::make_unique<tArray<tTracked>>();
  fill(*list, 2, destroyed);
  list.reset();
  EXPECT_EQ(destroyed, (std::vector<int>{0, 1}));
}

// A null slot counts as an element, so callers can get null back from a valid index. Both the
// typed null and the literal nullptr choose the raw pointer overload, since that needs no
// user-defined conversion.
TEST(Array, NullSlotsAreCountedReturnedAndSkipped) {
  std::vector<int> destroyed;
  {
    tArray<tTracked> array;
    tTracked* failedAllocation = nullptr;
    array.add(new tTracked(0, destroyed));
    array.add(failedAllocation);
    array.add(nullptr);
    array.add(new tTracked(3, destroyed));
    EXPECT_EQ(array.count(), 4);
    EXPECT_EQ(array[1], nullptr);
    EXPECT_EQ(array[2], nullptr);

    // Takes out the first null and destroys nothing. The second null moves to index 1 and element
    // 3 to index 2.
    array.remove(1);
    EXPECT_TRUE(destroyed.empty());
    EXPECT_EQ(array.count(), 3);
    EXPECT_EQ(array[1], nullptr);
    EXPECT_EQ(array[2]->id, 3);
  }
  EXPECT_EQ(destroyed, (std::vector<int>{0, 3}));
}

// Texts come from copyText (new[]); the sanitizer build catches a mismatched
// release.
TEST(Array, OwnsByteTexts) {
  tArray<char> texts;
  texts.add(copyText("C:\\NETMAIL"));
  texts.add(copyText(""));
  texts.add(ownedCopy("2:5020/52"));
  // Removing the empty text frees it and moves the third text to index 1.
  texts.remove(1);
  ASSERT_EQ(texts.count(), 2);
  EXPECT_STREQ(texts[0], "C:\\NETMAIL");
  EXPECT_STREQ(texts[1], "2:5020/52");
}

// The comparison receives slot addresses, so each argument is a pointer to an element pointer and
// is dereferenced once to reach the element. Subtracting is fine for the small keys used here;
// keys far apart could overflow an int.
int compareByKey(const void* slotA, const void* slotB) {
  const tTracked* a = *static_cast<const tTracked* const*>(slotA);
  const tTracked* b = *static_cast<const tTracked* const*>(slotB);
  return a->key - b->key;
}

TEST(Array, SortOrdersBySlotAndKeepsEqualElementsInOrder) {
  std::vector<int> destroyed;
  tArray<tTracked> array;
  std::vector<tTracked*> added = fill(array, 40, destroyed);
  // Keys 3, 1, 2, 0, 3, 1, 2, 0, ...: many equal keys spread out.
  for (tTracked* item : added) item->key = (item->id * 3 + 3) % 4;

  EXPECT_EQ(&array.sort(compareByKey), &array);
  ASSERT_EQ(array.count(), 40);
  // Checking neighbours is enough: keys that never fall and ids that rise within each run of equal
  // keys prove both the order and the stability of the whole array.
  for (std::int32_t i = 1; i < array.count(); ++i) {
    const tTracked* before = array[i - 1];
    const tTracked* after = array[i];
    ASSERT_LE(before->key, after->key) << i;
    if (before->key == after->key) {
      EXPECT_LT(before->id, after->id) << "equal keys keep their order at " << i;
    }
  }
  EXPECT_TRUE(destroyed.empty()) << "sorting moves pointers only";
  // Ordering both lists by address compares them as collections, so a slot lost or duplicated by
  // the sort would show.
  std::vector<tTracked*> sortedPointers;
  for (std::int32_t i = 0; i < array.count(); ++i) sortedPointers.push_back(array[i]);
  std::sort(sortedPointers.begin(), sortedPointers.end());
  std::sort(added.begin(), added.end());
  EXPECT_EQ(sortedPointers, added) << "the same objects, only reordered";
}

// With asNeeded the slot pointer is still null, so sort has to return before touching it, and the
// index check has to fail on the count alone.
TEST(Array, SortOfAnEmptyArrayComparesNothing) {
  for (tArrayBlock block : {tArrayBlock::whole, tArrayBlock::asNeeded}) {
    tArray<tTracked> array(32, block);
    array.sort([](const void*, const void*) {
      ADD_FAILURE() << "comparison called on an empty array";
      return 0;
    });
    EXPECT_EQ(array.count(), 0);
    EXPECT_THROW((void)array[0], tArrayException) << "no block yet, and still no element";
  }
}

// The codes are written as numbers to pin the values behind the named constants; 2 and 255 reach
// the default branch.
TEST(Array, ExceptionTexts) {
  const std::vector<std::pair<std::uint8_t, std::string>> cases = {
      {0, "no memory"}, {1, "out of range"}, {2, "???"}, {255, "???"}};
  for (const auto& [code, text] : cases) EXPECT_EQ(arrayExceptionText(code), text) << int(code);
}

#ifndef TARNWICK_UNDER_ASAN
// Makes an object's memory observable, so the compiler may not leave out
// an allocation that nothing else reads.
void escape(const void* object) { asm volatile("" : : "g"(object) : "memory"); }

// Runs in a child whose address space is capped 64 MiB above what it already
// uses; each bit of the exit status is one failed expectation.
constexpr std::uint64_t addressSpaceHeadroom = 64u << 20;
// Collects failures as bits because the parent sees only the exit status. The bits run from 1 to
// 32 and add up to 63 at most, which fits the eight bits of a POSIX exit status.
int noMemoryChecks() {
  int failures = 0;

  try {
    tArray<int> huge(1 << 26);  // a 512 MiB block
    escape(&huge);
    failures |= 1;
  } catch (const tArrayException& e) {
    if (e.code != arrayNoMemory) failures |= 1;
  }

  std::vector<int> destroyed;
  // Room is reserved up front so that recording a destruction needs no allocation while memory is
  // short.
  destroyed.reserve(8);
  const std::int32_t step = 1 << 22;  // a 32 MiB block; growing needs 64 MiB more
  tArray<tTracked> array(step);
  // Null entries fill every slot without allocating elements, so the next add must grow the block.
  for (std::int32_t i = 0; i < step; ++i) array.add(nullptr);
  try {
    // The failure comes before the owner gives up the item, so unwinding destroys element 7 and
    // records it.
    array.add(std::make_unique<tTracked>(7, destroyed));
    failures |= 2;
  } catch (const tArrayException& e) {
    if (e.code != arrayNoMemory) failures |= 2;
  }
  if (destroyed != std::vector<int>{7}) failures |= 4;  // the owned element was not leaked

  // A raw pointer has no owner to clean up: after the failed add it still belongs to this
  // function, which deletes it below.
  auto* kept = new tTracked(8, destroyed);
  try {
    array.add(kept);
    failures |= 8;
  } catch (const tArrayException&) {
  }
  // The failed growth must leave the old block in use, with its count, capacity and last slot as
  // before.
  if (array.count() != step || array.capacity() != step || array[step - 1] != nullptr) failures |= 16;
  if (destroyed.size() != 1) failures |= 32;  // the raw pointer stays the caller's
  delete kept;
  return failures;
}
#endif

TEST(Array, NoMemoryLeavesTheArrayUnchanged) {
#ifdef TARNWICK_UNDER_ASAN
  GTEST_SKIP() << "the sanitizer's allocator does not run under an address-space limit";
#else
  platform::testing::tChildSetup setup;
  setup.addressSpaceHeadroom = addressSpaceHeadroom;
  std::optional<platform::testing::tChildResult> result = platform::testing::runInChild(setup, noMemoryChecks);
  if (!result) GTEST_SKIP() << platform::testing::whyNoChildProcess();
  // A status of 6, for example, is bits 2 and 4: the owned add did not fail as expected, and its
  // element was not destroyed exactly once.
  EXPECT_EQ(result->status, 0) << "failed checks (bits): " << result->status;
#endif
}

}  // namespace
