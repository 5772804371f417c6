#pragma once
// tArray: the growable array behind every list of the program. It holds
// pointers and owns what they point to; it grows by a fixed step, never
// shrinks, and checks every index.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

// Raised by tArray: code 0 for a failed allocation, 1 for a bad index.
struct tArrayException {
  std::uint8_t code;
};

inline constexpr std::uint8_t arrayNoMemory = 0;
inline constexpr std::uint8_t arrayOutOfRange = 1;

// The text the run sequence prints for a code: "no memory", "out of range"
// or "???".
const char* arrayExceptionText(std::uint8_t code);

// Byte texts are allocated as arrays (copyText); every other element type as
// a single object.
template <class T>
struct tArrayElement {
  using owner = std::unique_ptr<T>;
  static void destroy(T* item) { delete item; }
};
template <>
struct tArrayElement<char> {
  using owner = std::unique_ptr<char[]>;
  static void destroy(char* item) { delete[] item; }
};

// How the slot block is obtained: all delta slots at construction, or
// none until the first add and then in doubling steps up to delta, for lists
// of which there are many and most stay short or empty (a route node's
// children and marks). The capacity the array reports is the same.
enum class tArrayBlock { whole, asNeeded };

template <class T>
class tArray {
 public:
  using owner = typename tArrayElement<T>::owner;
  using compareFunction = int (*)(const void* slotA, const void* slotB);

  explicit tArray(std::int32_t step = 32, tArrayBlock block = tArrayBlock::whole)
      : delta_(step <= 16 ? 16 : step), asNeeded_(block == tArrayBlock::asNeeded) {
    if (!asNeeded_) {
      items_ = allocateSlots(delta_);
      allocated_ = delta_;
    }
  }

  // Not virtual: nothing derives from the array, and a table of virtual
  // operations would cost each of a million route nodes eight bytes.
  ~tArray() {
    for (std::int32_t i = 0; i < count_; ++i) {
      if (items_[i] != nullptr) tArrayElement<T>::destroy(items_[i]);
    }
    std::free(items_);
  }

  tArray(const tArray&) = delete;
  tArray& operator=(const tArray&) = delete;

  std::int32_t count() const { return count_; }
  // A block obtained as needed counts as delta slots while it is smaller.
  std::int32_t capacity() const { return std::max(allocated_, delta_); }
  std::int32_t delta() const { return delta_; }

  T* operator[](std::int32_t index) const {
    checkIndex(index);
    return items_[index];
  }

  // Takes ownership of item. When the block cannot grow the array is
  // unchanged and the caller keeps the item.
  tArray& add(T* item) {
    if (count_ == allocated_) grow();
    items_[count_++] = item;
    return *this;
  }

  // The same for an owned item: on "no memory" the item is destroyed by its
  // owner instead of leaking.
  tArray& add(owner item) {
    add(item.get());
    item.release();
    return *this;
  }

  tArray& remove(std::int32_t index) {
    T* item = release(index);
    if (item != nullptr) tArrayElement<T>::destroy(item);
    return *this;
  }

  // Takes the element out of the array without destroying it; the caller
  // owns it afterwards.
  T* release(std::int32_t index) {
    checkIndex(index);
    T* item = items_[index];
    std::memmove(items_ + index, items_ + index + 1,
                 sizeof(T*) * static_cast<std::size_t>(count_ - index - 1));
    --count_;
    return item;
  }

  // Hints for a walk over items placed anywhere in memory: the processor is
  // asked to fetch the slots, or the item in one slot, before they are
  // read, so that the walk's loads overlap instead of following one
  // another. A hint never faults and changes nothing; an index past the
  // end is no error.
  void prefetchSlots() const { __builtin_prefetch(items_); }
  // An item that spans two cache lines is asked for whole.
  void prefetchItem(std::int32_t index) const {
    if (index < 0 || index >= count_) return;
    const char* item = reinterpret_cast<const char*>(items_[index]);
    __builtin_prefetch(item);
    __builtin_prefetch(item + sizeof(T) - 1);
  }

  // Sorts the slots with a qsort-style comparison that receives the
  // addresses of two slots. Elements that compare equal keep their order.
  tArray& sort(compareFunction compare) {
    if (count_ == 0) return *this;
    std::stable_sort(items_, items_ + count_, [compare](T* const& a, T* const& b) {
      return compare(&a, &b) < 0;
    });
    return *this;
  }

 private:
  static T** allocateSlots(std::int32_t slots) {
    void* block = std::malloc(sizeof(T*) * static_cast<std::size_t>(slots));
    if (block == nullptr) throw tArrayException{arrayNoMemory};
    return static_cast<T**>(block);
  }

  // The block grows by delta slots each time. realloc keeps the pointers in
  // order and, for large blocks, moves no memory at all, so filling a list
  // of a million elements does not copy the pointers again and again. A
  // block obtained as needed doubles until it holds delta slots.
  void grow() {
    std::int32_t slots;
    if (asNeeded_ && allocated_ < delta_) {
      slots = std::min(delta_, allocated_ == 0 ? 2 : allocated_ * 2);
    } else {
      if (allocated_ > INT32_MAX - delta_) throw tArrayException{arrayNoMemory};
      slots = allocated_ + delta_;
    }
    void* bigger = std::realloc(items_, sizeof(T*) * static_cast<std::size_t>(slots));
    if (bigger == nullptr) throw tArrayException{arrayNoMemory};
    items_ = static_cast<T**>(bigger);
    allocated_ = slots;
  }

  void checkIndex(std::int32_t index) const {
    if (index < 0 || index >= count_) throw tArrayException{arrayOutOfRange};
  }

  T** items_ = nullptr;
  std::int32_t count_ = 0;
  std::int32_t delta_;
  // The slots the block has: a whole number of steps, or fewer while it is
  // obtained as needed and still smaller than one step.
  std::int32_t allocated_ = 0;
  bool asNeeded_;
};
