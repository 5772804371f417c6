#pragma once
// Reading a text the way a formatted scan of "%d", "%s", blanks and literal
// bytes would. The end of the text is the end of input, so nothing past it
// is read, and a digit run of any length is read whole without overflow.

#include <cstdint>
#include <optional>
#include <string_view>

#include "support/text.h"

// One "%d" as read: its value kept in 16 bits (the low 16 bits of the true
// value, as storing it in an unsigned 16-bit field would), and its value as
// an int when it fits one.
struct tScannedNumber {
  std::uint16_t lowBits = 0;
  std::optional<int> exact;
};

class tTextScanner {
 public:
  explicit tTextScanner(std::string_view text) : text_(text) {}

  // A blank of a format: any run of white space, also none.
  void skipSpace() {
    while (pos_ < text_.size() && isScanSpace(text_[pos_])) ++pos_;
  }
  // A byte of a format other than a blank: it must stand next.
  bool literal(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  // "%s": white space, then the bytes up to the next white space; false
  // when there are none.
  bool word(std::string_view& value);
  // "%d": white space, an optional sign, at least one digit; false when
  // there is no digit.
  bool number(tScannedNumber& value);
  // "%d" stored into an unsigned 16-bit field: what number(value) would
  // give as value.lowBits, without working out the exact value. Here, in
  // the caller: the origin of every message is read with it.
  bool numberLowBits(std::uint16_t& lowBits) {
    bool negative = false;
    if (!numberStart(negative)) return false;
    // Unsigned arithmetic wraps modulo 2^32, a multiple of 2^16, so the
    // low 16 bits come out exact for a run of any length.
    const char* digit = text_.data() + pos_;
    const char* const end = text_.data() + text_.size();
    std::uint32_t value = 0;
    for (; digit != end && isAsciiDigit(*digit); ++digit) value = value * 10 + static_cast<std::uint32_t>(*digit - '0');
    pos_ = static_cast<std::size_t>(digit - text_.data());
    if (negative) value = 0u - value;
    lowBits = static_cast<std::uint16_t>(value);
    return true;
  }

 private:
  // White space and a sign, whose minus sets negative; false, with both
  // read, when no digit follows.
  bool numberStart(bool& negative) {
    skipSpace();
    negative = false;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
      negative = text_[pos_] == '-';
      ++pos_;
    }
    return pos_ < text_.size() && isAsciiDigit(text_[pos_]);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};
