#pragma once
// tBufferPool: the memory of the message buffers that the read-ahead's
// reader and the scan hand each other. A buffer given up goes back here,
// not to the allocator, and the next one of its size class is taken from
// here: so the allocator sees a block allocated once per size class and
// in-flight message, whichever thread asks, and what the process holds
// does not depend on how the two threads' turns meet.

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

class tBufferPool {
 public:
  // Blocks are kept in power-of-two size classes from smallest to largest
  // bytes: coarse classes let one block serve many message sizes, so few
  // wait unused. A larger block is allocated for its message alone and
  // freed when given back.
  static constexpr std::size_t smallest = std::size_t{4} << 10;
  static constexpr std::size_t largest = std::size_t{1} << 20;
  // No more than this much waits here unused; beyond it, blocks given back
  // are freed.
  static constexpr std::size_t keptLimit = std::size_t{2} << 20;

  tBufferPool();
  tBufferPool(const tBufferPool&) = delete;
  tBufferPool& operator=(const tBufferPool&) = delete;

  // A block of at least size bytes, its size in capacity; null when there
  // is no memory for it.
  std::unique_ptr<char[]> take(std::size_t size, std::size_t& capacity);
  // A block taken from here, with the capacity take() gave.
  void giveBack(std::unique_ptr<char[]> block, std::size_t capacity) noexcept;

  // The bytes of the blocks waiting here, and how many blocks were ever
  // allocated.
  std::size_t keptBytes() const;
  std::size_t allocations() const;

 private:
  static constexpr std::size_t classCount = 9;
  // Each class's list holds at most this many: giving back never allocates.
  static constexpr std::size_t listRoom = 128;

  std::unique_ptr<char[]> allocate(std::size_t size);

  mutable std::mutex mutex_;
  std::array<std::vector<std::unique_ptr<char[]>>, classCount> free_;
  std::size_t kept_ = 0;
  std::size_t allocations_ = 0;
};
