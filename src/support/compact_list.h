#pragma once
// tCompactList: a list of small plain values for the many lists that hold
// one element or none (a route node's flag marks). One element lives in
// the list itself; from the second on they move to a block of their own.
// It keeps twelve bytes and a four-byte alignment, so it packs beside other
// fields, and fails like tArray: a bad index or a failed allocation raises
// tArrayException.

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "support/array.h"

template <class T>
class tCompactList {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 8 && alignof(T) <= 4,
                "an element must fit beside the block pointer");

 public:
  tCompactList() = default;
  ~tCompactList() { delete block(); }
  tCompactList(const tCompactList&) = delete;
  tCompactList& operator=(const tCompactList&) = delete;

  std::int32_t count() const {
    if (state_ == onBlock) return static_cast<std::int32_t>(block()->size());
    return state_;
  }

  T* operator[](std::int32_t index) const {
    if (index < 0 || index >= count()) throw tArrayException{arrayOutOfRange};
    return items() + index;
  }

  // Appends a copy of item.
  void add(const T& item) {
    try {
      if (state_ == empty) {
        new (storage_) T(item);
        state_ = single;
        return;
      }
      if (state_ == single) {
        auto moved = std::make_unique<std::vector<T>>();
        moved->reserve(2);
        moved->push_back(*inlineItem());
        setBlock(moved.release());
      }
      block()->push_back(item);
    } catch (const std::bad_alloc&) {
      throw tArrayException{arrayNoMemory};
    }
  }

  void remove(std::int32_t index) {
    if (index < 0 || index >= count()) throw tArrayException{arrayOutOfRange};
    if (state_ == single) {
      state_ = empty;
      return;
    }
    std::vector<T>& items = *block();
    items.erase(items.begin() + index);
  }

  // Keeps the elements for which keep() holds, in their order.
  template <class Keep>
  void keepOnly(Keep keep) {
    if (state_ == single) {
      if (!keep(*inlineItem())) state_ = empty;
    } else if (state_ == onBlock) {
      std::vector<T>& items = *block();
      std::size_t kept = 0;
      for (const T& item : items) {
        if (keep(item)) items[kept++] = item;
      }
      items.resize(kept);
    }
  }

 private:
  static constexpr std::uint8_t empty = 0;
  static constexpr std::uint8_t single = 1;
  static constexpr std::uint8_t onBlock = 2;

  T* inlineItem() const { return std::launder(reinterpret_cast<T*>(const_cast<unsigned char*>(storage_))); }
  std::vector<T>* block() const {
    if (state_ != onBlock) return nullptr;
    std::vector<T>* items;
    std::memcpy(&items, storage_, sizeof items);
    return items;
  }
  // Takes ownership of items.
  void setBlock(std::vector<T>* items) {
    std::memcpy(storage_, &items, sizeof items);
    state_ = onBlock;
  }
  T* items() const { return state_ == onBlock ? block()->data() : inlineItem(); }

  std::uint8_t state_ = empty;
  // The one element, or the address of the block: a pointer kept as bytes,
  // so that the list needs no eight-byte alignment. It comes last: a list
  // that starts four bytes past an eight-byte boundary (as it does after a
  // four-byte field) keeps the address on the boundary, where a leak
  // checker looks for it.
  alignas(4) unsigned char storage_[8] = {};
};
