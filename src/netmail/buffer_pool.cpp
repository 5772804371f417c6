/*
 * Serves blocks by size class: a request is rounded up to a power of two and met from that class's
 * waiting blocks, or else by a new allocation. Blocks given back wait in the same lists until the
 * limits are reached. One mutex guards the lists and both counters, but is not held while memory
 * is allocated.
 */
#include "netmail/buffer_pool.h"

#include <new>

namespace {

constexpr std::size_t blockSizeOf(std::size_t index) { return tBufferPool::smallest << index; }

// The smallest class whose blocks hold size bytes (size at most largest).
std::size_t classOf(std::size_t size) {
  std::size_t index = 0;
  while (blockSizeOf(index) < size) ++index;
  return index;
}

// Ties the nine lists to the size range: index 8 is the last, so classOf() stays inside free_ for
// sizes up to largest.
static_assert(blockSizeOf(8) == tBufferPool::largest);

}  // namespace

std::unique_ptr<char[]> tBufferPool::allocate(std::size_t size) {
  try {
    std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(size);
    std::lock_guard lock(mutex_);
    ++allocations_;
    return block;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

tBufferPool::tBufferPool() {
  for (auto& list : free_) list.reserve(listRoom);
}

std::unique_ptr<char[]> tBufferPool::take(std::size_t size, std::size_t& capacity) {
  capacity = 0;
  if (size > largest) {
    std::unique_ptr<char[]> block = allocate(size);
    if (block) capacity = size;
    return block;
  }
  const std::size_t index = classOf(size);
  const std::size_t blockSize = blockSizeOf(index);
  {
    // This scope must end before allocate(), which locks the same non-recursive mutex.
    std::lock_guard lock(mutex_);
    if (!free_[index].empty()) {
      std::unique_ptr<char[]> block = std::move(free_[index].back());
      free_[index].pop_back();
      kept_ -= blockSize;
      capacity = blockSize;
      return block;
    }
  }
  std::unique_ptr<char[]> block = allocate(blockSize);
  if (block) capacity = blockSize;
  return block;
}

void tBufferPool::giveBack(std::unique_ptr<char[]> block, std::size_t capacity) noexcept {
  if (!block || capacity > largest) return;
  const std::size_t index = classOf(capacity);
  if (blockSizeOf(index) != capacity) return;
  std::lock_guard lock(mutex_);
  // Returning here frees the block with its parameter.
  if (kept_ + capacity > keptLimit || free_[index].size() == free_[index].capacity()) return;
  free_[index].push_back(std::move(block));
  kept_ += capacity;
}

std::size_t tBufferPool::keptBytes() const {
  std::lock_guard lock(mutex_);
  return kept_;
}

std::size_t tBufferPool::allocations() const {
  std::lock_guard lock(mutex_);
  return allocations_;
}
