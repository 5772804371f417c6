/*
 * Reads words and signed decimal numbers from a text, moving one shared position forward; a failed
 * read leaves behind it the white space and sign already passed.
 */
#include "support/text_scan.h"

#include <climits>

#include "support/text.h"

bool tTextScanner::word(std::string_view& value) {
  skipSpace();
  std::size_t start = pos_;
  while (pos_ < text_.size() && !isScanSpace(text_[pos_])) ++pos_;
  value = text_.substr(start, pos_ - start);
  return pos_ > start;
}

bool tTextScanner::number(tScannedNumber& value) {
  bool negative = false;
  if (!numberStart(negative)) return false;
  // The magnitude is held just past the int range once beyond it; the low
  // bits are kept exactly.
  constexpr std::int64_t beyondInt = static_cast<std::int64_t>(INT_MAX) + 2;
  std::int64_t magnitude = 0;
  std::uint32_t low = 0;
  while (pos_ < text_.size() && isAsciiDigit(text_[pos_])) {
    const int digit = text_[pos_] - '0';
    // Growth stops at 2147483649 or more, so the product stays below 2^35, yet 2147483648 is still
    // exact and its negative fits an int.
    if (magnitude < beyondInt) magnitude = magnitude * 10 + digit;
    low = (low * 10 + static_cast<std::uint32_t>(digit)) & 0xFFFFu;
    ++pos_;
  }
  // The 16-bit two's complement: 1 becomes 65535, and the mask brings 0x10000 back to 0 for "-0".
  if (negative) low = (0x10000u - low) & 0xFFFFu;
  value.lowBits = static_cast<std::uint16_t>(low);
  const std::int64_t signedValue = negative ? -magnitude : magnitude;
  value.exact.reset();
  if (signedValue >= INT_MIN && signedValue <= INT_MAX) value.exact = static_cast<int>(signedValue);
  return true;
}
