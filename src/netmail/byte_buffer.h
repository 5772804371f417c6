#pragma once
// tByteBuffer: the bytes of one message at a time, kept from message to
// message: it grows to the largest message and is never cleared, only
// overwritten.

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

class tByteBuffer {
 public:
  // A buffer grown past this for one large message is given back after it.
  static constexpr std::size_t keptSize = std::size_t{1} << 20;

  // Room for at least size bytes; null when there is no memory for them.
  char* reserve(std::size_t size) {
    if (size > capacity_) {
      data_.reset();
      capacity_ = 0;
      try {
        data_ = std::make_unique_for_overwrite<char[]>(size);
      } catch (const std::bad_alloc&) {
        return nullptr;
      }
      capacity_ = size;
    }
    return data_.get();
  }
  bool isLarge() const { return capacity_ > keptSize; }
  void trim() { trimTo(keptSize); }
  // Gives the memory back when the buffer holds more than kept bytes.
  void trimTo(std::size_t kept) {
    if (capacity_ > kept) {
      data_.reset();
      capacity_ = 0;
    }
  }
  void swap(tByteBuffer& other) noexcept {
    data_.swap(other.data_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
};
