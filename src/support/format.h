#pragma once
// printf-style formatting into a std::string, for the program's messages and
// report lines, whose formats are fixed texts.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/printf_archetype.h"

#if defined(__GNUC__)
#define TARNWICK_PRINTF(format_index, first_arg) \
  __attribute__((format(TARNWICK_PRINTF_ARCHETYPE, format_index, first_arg)))
#else
#define TARNWICK_PRINTF(format_index, first_arg)
#endif

std::string formatText(const char* format, ...) TARNWICK_PRINTF(1, 2);

// "%<width>u" without a printf, for the texts made for every message:
// value in decimal, filled on the left to width with blanks, or with zeros
// for "%0<width>u".
void appendDecimal(std::string& text, std::uint32_t value, std::size_t width = 0, char fill = ' ');

// The most digits a 32-bit value has in decimal.
inline constexpr std::size_t maxDecimalDigits = 10;

// "00" to "99", so that one division gives two digits.
inline constexpr char decimalPairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

// The decimal digits of value written so that they end just before end;
// where they begin. Two digits to a division: the statistics log and the
// path reader write numbers for every message.
inline char* putDecimalBefore(char* end, std::uint32_t value) {
  for (; value >= 100; value /= 100) {
    const char* pair = decimalPairs + 2 * (value % 100);
    *--end = pair[1];
    *--end = pair[0];
  }
  if (value >= 10) {
    const char* pair = decimalPairs + 2 * value;
    *--end = pair[1];
    *--end = pair[0];
  } else {
    *--end = static_cast<char>('0' + value);
  }
  return end;
}

// How many decimal digits value has.
constexpr std::size_t decimalDigits(std::uint32_t value) {
  std::size_t digits = 1;
  for (; value >= 100; value /= 100) digits += 2;
  return value >= 10 ? digits + 1 : digits;
}

// "%02u" of a value below 100 written at out; where it ends.
inline char* putTwoDigits(char* out, std::uint32_t value) {
  std::memcpy(out, decimalPairs + 2 * value, 2);
  return out + 2;
}

// The decimal digits of value written at out; where they end. The numbers
// of an address mostly have fewer than five digits: those are written a
// pair at a time with no count of the digits first.
inline char* putDecimal(char* out, std::uint32_t value) {
  if (value < 10) {
    *out = static_cast<char>('0' + value);
    return out + 1;
  }
  if (value < 100) return putTwoDigits(out, value);
  if (value < 10000) {
    const std::uint32_t high = value / 100;
    if (high < 10) {
      *out++ = static_cast<char>('0' + high);
    } else {
      out = putTwoDigits(out, high);
    }
    return putTwoDigits(out, value % 100);
  }
  char* const end = out + decimalDigits(value);
  putDecimalBefore(end, value);
  return end;
}
