#pragma once
// tLiteralSearch: finds a fixed byte string in texts by looking for the one
// byte of it least likely to occur there (by how often bytes occur in
// message texts and Via lines), so that a search mostly runs through
// memchr without stopping.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

class tLiteralSearch {
 public:
  explicit tLiteralSearch(std::string_view literal);

  std::string_view literal() const { return literal_; }

  // The first place at or after from where the literal stands whole in
  // text, npos when there is none; the same answer as
  // std::string_view::find(literal, from).
  // The first place the rare byte stands is looked at here, in the
  // caller: the path reader asks once for every Via line, and that place
  // mostly holds the literal.
  std::size_t find(std::string_view text, std::size_t from = 0) const {
    const std::size_t length = literal_.size();
    if (from > text.size() || text.size() - from < length) return std::string_view::npos;
    if (length == 0) return from;
    // A match at start has its rare byte at start + rareOffset_; the last
    // start is the one whose match ends at the end of text.
    const std::size_t lastStart = text.size() - length;
    const void* rare = std::memchr(text.data() + from + rareOffset_, rareByte_, lastStart + 1 - from);
    if (rare == nullptr) return std::string_view::npos;
    const std::size_t start = static_cast<std::size_t>(static_cast<const char*>(rare) - text.data()) - rareOffset_;
    if (standsAt(text.data() + start)) return start;
    return findFrom(text, start + 1);
  }

 private:
  // Whether the literal, not empty, stands at at, with as many bytes of the
  // text there. One of 4 to 16 bytes, as FLAG rules mostly are, is compared
  // as its first and last word, which overlap when it is shorter than two.
  bool standsAt(const char* at) const {
    const std::size_t length = literal_.size();
    if (length - 4 <= 4) return wordAt<std::uint32_t>(at) == head_ && wordAt<std::uint32_t>(at + length - 4) == tail_;
    if (length - 9 <= 7) return wordAt<std::uint64_t>(at) == head_ && wordAt<std::uint64_t>(at + length - 8) == tail_;
    return std::memcmp(at, literal_.data(), length) == 0;
  }
  template <class Word>
  static Word wordAt(const char* at) {
    Word word;
    std::memcpy(&word, at, sizeof word);
    return word;
  }

  // find for the starts from start on, with the literal not empty and start
  // no later than one past the last start.
  std::size_t findFrom(std::string_view text, std::size_t start) const;

  std::string literal_;
  // The byte looked for, and its offset in the literal.
  std::size_t rareOffset_ = 0;
  char rareByte_ = 0;
  // The literal's first and last word for standsAt, when it compares words.
  std::uint64_t head_ = 0;
  std::uint64_t tail_ = 0;
};
