#pragma once
// ASCII letter case, the one fold of the whole program: names of files and
// environment variables, like system names and keywords above the platform
// layer, are compared folding the ASCII letters only, as the file systems
// the program was made for did.

#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace platform {

constexpr char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// How many leading bytes of a and b, of equal size, agree as whole words
// of eight, compared without a call: where a byte-by-byte look has to begin.
inline std::size_t sameWordsEnd(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  for (; a.size() - i >= sizeof(std::uint64_t); i += sizeof(std::uint64_t)) {
    std::uint64_t left = 0;
    std::uint64_t right = 0;
    std::memcpy(&left, a.data() + i, sizeof left);
    std::memcpy(&right, b.data() + i, sizeof right);
    if (left != right) break;
  }
  return i;
}

// Whether a and b are the same bytes: names are short, so they are
// compared a word at a time, without a call.
inline bool sameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = sameWordsEnd(a, b); i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  std::size_t i = 0;
  // Names compared are mostly spelled alike, byte for byte: eight bytes
  // that agree as they stand need no folding, so only from the first eight
  // that differ on is each byte folded.
  if (!std::is_constant_evaluated()) i = sameWordsEnd(a, b);
  for (; i < a.size(); ++i) {
    if (foldAscii(a[i]) != foldAscii(b[i])) return false;
  }
  return true;
}

constexpr bool endsWithIgnoringCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && equalsIgnoringCase(text.substr(text.size() - end.size()), end);
}

}  // namespace platform
