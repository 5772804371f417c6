/*
 * Builds printf-style text and padded decimals in std::string, measuring each result before it is
 * stored.
 */
#include "support/format.h"

#include <cstdarg>
#include <cstdio>

std::string formatText(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  // The measuring vsnprintf uses up args, so the writing pass needs its own copy.
  va_copy(again, args);
  int needed = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (needed > 0) {
    // The extra byte takes vsnprintf's NUL and is cut off below.
    text.resize(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(needed));
  }
  va_end(again);
  return text;
}

void appendDecimal(std::string& text, std::uint32_t value, std::size_t width, char fill) {
  char digits[maxDecimalDigits];
  char* const end = digits + maxDecimalDigits;
  const char* const start = putDecimalBefore(end, value);
  const auto count = static_cast<std::size_t>(end - start);
  // Without the test, width - count would wrap for a longer number.
  if (count < width) text.append(width - count, fill);
  text.append(start, count);
}
