#pragma once
// tByteBuffer: the bytes of one message at a time, kept from message to
// message: it grows to the largest message and is never cleared, only
// overwritten. A buffer that draws from a tBufferPool takes its memory
// from there and gives it back there.

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

#include "netmail/buffer_pool.h"

class tByteBuffer {
 public:
  // A buffer grown past this for one large message is given back after it.
  static constexpr std::size_t keptSize = tBufferPool::largest;

  tByteBuffer() = default;
  ~tByteBuffer() { release(); }
  tByteBuffer(const tByteBuffer&) = delete;
  tByteBuffer& operator=(const tByteBuffer&) = delete;

  // From now on the memory comes from pool, which outlives the buffer.
  void drawFrom(tBufferPool& pool) {
    release();
    pool_ = &pool;
  }

  // Room for at least size bytes; null when there is no memory for them.
  char* reserve(std::size_t size) {
    if (size > capacity_) {
      release();
      if (pool_ != nullptr) {
        data_ = pool_->take(size, capacity_);
      } else {
        try {
          data_ = std::make_unique_for_overwrite<char[]>(size);
          capacity_ = size;
        } catch (const std::bad_alloc&) {
          return nullptr;
        }
      }
    }
    return data_.get();
  }
  bool isLarge() const { return capacity_ > keptSize; }
  void trim() { trimTo(keptSize); }
  // Gives the memory back when the buffer holds more than kept bytes.
  void trimTo(std::size_t kept) {
    if (capacity_ > kept) release();
  }
  // Buffers of one pool, or of none, trade their memory.
  void swap(tByteBuffer& other) noexcept {
    data_.swap(other.data_);
    std::swap(capacity_, other.capacity_);
    std::swap(pool_, other.pool_);
  }

 private:
  void release() noexcept {
    if (pool_ != nullptr) {
      pool_->giveBack(std::move(data_), capacity_);
    } else {
      data_.reset();
    }
    capacity_ = 0;
  }

  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
  tBufferPool* pool_ = nullptr;
};
