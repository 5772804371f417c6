#pragma once
// findEitherByte: the first of two bytes in a run of bytes, sixteen bytes
// looked at per step. The path reader asks it, for every Via line, where
// the line ends or a later colon stands; the library has a search for one
// byte only, and two searches of the same bytes cost twice the calls.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Which of the sixteen bytes of two words, each byte 0xFF or 0, is the
// first 0xFF, when one is: the first byte of a word lies at its low end or
// its high end, as the machine stores words.
inline int firstMarkedByte(std::uint64_t first, std::uint64_t second) {
  constexpr bool lowFirst = std::endian::native == std::endian::little;
  if (first != 0) return (lowFirst ? std::countr_zero(first) : std::countl_zero(first)) / 8;
  return 8 + (lowFirst ? std::countr_zero(second) : std::countl_zero(second)) / 8;
}

// The first place from at on, before end, that holds a or b; end when none
// does. Only bytes of [at, end) are read.
inline const char* findEitherByte(const char* at, const char* end, char a, char b) {
  // A block of bytes compared all at once (the compilers' vector
  // extension): each byte of a comparison is 0xFF where it holds, else 0.
  using tBlock = unsigned char __attribute__((vector_size(16)));
  constexpr std::ptrdiff_t blockSize = sizeof(tBlock);
  if (end - at < blockSize) {
    for (; at != end; ++at) {
      if (*at == a || *at == b) return at;
    }
    return end;
  }
  const tBlock as = tBlock{} + static_cast<unsigned char>(a);
  const tBlock bs = tBlock{} + static_cast<unsigned char>(b);
  // The last block ends at end and may overlap the one before: its bytes
  // before at were looked at already and hold neither.
  for (const char* const last = end - blockSize;; at = std::min(at + blockSize, last)) {
    tBlock block;
    std::memcpy(&block, at, sizeof block);
    const tBlock hits = (block == as) | (block == bs);
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, &hits, sizeof low);
    std::memcpy(&high, reinterpret_cast<const unsigned char*>(&hits) + sizeof low, sizeof high);
    if ((low | high) != 0) return at + firstMarkedByte(low, high);
    if (at == last) return end;
  }
}
