#pragma once
// tBlockList: a list that only grows, kept in blocks of a power-of-two
// number of elements. Growing never moves an element (references stay
// valid) nor holds an old and a new copy at once, and finding element i is
// a shift and a mask into a short table of blocks that stays in the cache,
// where std::deque keeps blocks of 512 bytes (a table of tens of thousands
// of block pointers for a million small elements) and divides to find one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

template <class T, unsigned BlockShift = 12>
class tBlockList {
  static constexpr std::size_t blockSize = std::size_t{1} << BlockShift;

 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  T& operator[](std::size_t index) { return blocks_[index >> BlockShift][index & (blockSize - 1)]; }
  const T& operator[](std::size_t index) const { return blocks_[index >> BlockShift][index & (blockSize - 1)]; }

  void push_back(const T& item) {
    if ((size_ & (blockSize - 1)) == 0) blocks_.push_back(std::make_unique<T[]>(blockSize));
    blocks_.back()[size_ & (blockSize - 1)] = item;
    ++size_;
  }

  template <class F>
  void forEach(F&& visit) {
    std::size_t left = size_;
    for (auto& block : blocks_) {
      const std::size_t count = left < blockSize ? left : blockSize;
      for (std::size_t i = 0; i < count; ++i) visit(block[i]);
      left -= count;
    }
  }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  std::size_t size_ = 0;
};
