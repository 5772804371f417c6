/*
 * Checks the pool by itself and through tByteBuffer, using the addresses of blocks to prove reuse
 * and the two counters to prove what was kept or allocated. The cases share one pool, so they
 * compare against counts taken just before. The last test follows one block through growing,
 * trimming and swapping.
 */
#include "netmail/buffer_pool.h"

#include <gtest/gtest.h>

#include <vector>

#include "netmail/byte_buffer.h"

namespace {

TEST(BufferPool, GivesBlocksOfTheSizeClassAndTakesThemBackForTheNextAsker) {
  struct tCase {
    std::size_t size;
    std::size_t capacity;
  };
  tBufferPool pool;
  // Sizes on and just past a class's edge: 4096 stays in its class, 4097 moves to 8192. 300'000
  // exceeds 256 KiB and so gets 512 KiB.
  for (const tCase& each : std::vector<tCase>{{1, 4096},
                                              {4096, 4096},
                                              {4097, 8192},
                                              {8193, 16384},
                                              {300'000, 512u << 10},
                                              {tBufferPool::largest, tBufferPool::largest}}) {
    SCOPED_TRACE(each.size);
    std::size_t capacity = 0;
    std::unique_ptr<char[]> block = pool.take(each.size, capacity);
    ASSERT_TRUE(block);
    EXPECT_EQ(capacity, each.capacity);
    const char* address = block.get();
    const std::size_t allocated = pool.allocations();
    const std::size_t keptBefore = pool.keptBytes();
    pool.giveBack(std::move(block), capacity);
    EXPECT_EQ(pool.keptBytes(), keptBefore + capacity);
    // Any size of the same class gets the very block back.
    std::size_t again = 0;
    std::unique_ptr<char[]> next = pool.take(each.capacity, again);
    EXPECT_EQ(next.get(), address);
    EXPECT_EQ(again, capacity);
    EXPECT_EQ(pool.allocations(), allocated);
    EXPECT_EQ(pool.keptBytes(), keptBefore);
    pool.giveBack(std::move(next), again);
  }
}

TEST(BufferPool, KeepsNoMoreThanItsLimitNorBlocksLargerThanItsClasses) {
  tBufferPool pool;
  std::vector<std::unique_ptr<char[]>> blocks;
  std::size_t capacity = 0;
  // 2 MiB over 1 MiB, plus 3, makes five blocks: two are kept, three freed.
  const std::size_t count = tBufferPool::keptLimit / tBufferPool::largest + 3;
  for (std::size_t i = 0; i < count; ++i) blocks.push_back(pool.take(tBufferPool::largest, capacity));
  for (auto& block : blocks) pool.giveBack(std::move(block), capacity);
  EXPECT_EQ(pool.keptBytes(), tBufferPool::keptLimit);

  std::unique_ptr<char[]> large = pool.take(tBufferPool::largest + 1, capacity);
  ASSERT_TRUE(large);
  EXPECT_EQ(capacity, tBufferPool::largest + 1);
  pool.giveBack(std::move(large), capacity);
  EXPECT_EQ(pool.keptBytes(), tBufferPool::keptLimit);
}

// A buffer drawing from the pool reuses what it holds while it fits,
// gives a grown block back when trimmed, and gives its memory back when it
// goes; swapped buffers each return their blocks to their own pool.
TEST(BufferPool, BuffersDrawingFromItReturnTheirMemoryToIt) {
  tBufferPool pool;
  tBufferPool other;
  {
    tByteBuffer buffer;
    buffer.drawFrom(pool);
    char* first = buffer.reserve(1000);
    ASSERT_NE(first, nullptr);
    // The 1000 bytes came in a 4096-byte block, so this still fits.
    EXPECT_EQ(buffer.reserve(4096), first);
    // Growing gives the small block back first; 3 MiB then come from outside the classes, and
    // trim() frees them without changing keptBytes().
    ASSERT_NE(buffer.reserve(3u << 20), nullptr);
    EXPECT_EQ(pool.keptBytes(), 4096u);
    buffer.trim();
    EXPECT_EQ(pool.keptBytes(), 4096u);
    EXPECT_EQ(buffer.reserve(10), first);
    EXPECT_EQ(pool.keptBytes(), 0u);

    tByteBuffer foreign;
    foreign.drawFrom(other);
    ASSERT_NE(foreign.reserve(20'000), nullptr);
    // The pool pointers are swapped along with the memory, so the 4096 bytes return to pool and
    // the 32 KiB block for 20'000 bytes to other.
    buffer.swap(foreign);
  }
  EXPECT_EQ(pool.keptBytes(), 4096u);
  EXPECT_EQ(other.keptBytes(), 32u << 10);
}

}  // namespace
