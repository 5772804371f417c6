#include "netmail/transit_line.h"

#include <array>
#include <cstring>

#include "support/format.h"

namespace {

// "[XXXXXXXX]": eight upper-case hexadecimal digits, as the log writes them.
std::optional<std::uint32_t> hexTotal(std::string_view line) {
  constexpr std::size_t width = 10;
  if (line.size() < width || line[line.size() - width] != '[' || line.back() != ']') return std::nullopt;
  std::uint32_t total = 0;
  for (char c : line.substr(line.size() - width + 1, 8)) {
    std::uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    total = total << 4 | digit;
  }
  return total;
}

// Each helper below writes its field at out and gives where it ends.

template <std::size_t size>
char* putText(char* out, const char (&text)[size]) {
  std::memcpy(out, text, size - 1);
  return out + size - 1;
}

// "%2u" of a value below 100: the hours, and the days of most totals.
char* putTwoDigitsBlank(char* out, std::uint32_t value) {
  putTwoDigits(out, value);
  if (value < 10) out[0] = ' ';
  return out + 2;
}

// "%*u": value right-aligned in width blanks, or wider when it needs more.
char* putRightAligned(char* out, std::uint32_t value, std::size_t width) {
  const std::size_t digits = decimalDigits(value);
  for (; width > digits; --width) *out++ = ' ';
  out += digits;
  putDecimalBefore(out, value);
  return out;
}

// "00" to "FF": two hexadecimal digits to a byte.
constexpr std::array<char, 512> hexPairs = [] {
  constexpr char digits[] = "0123456789ABCDEF";
  std::array<char, 512> pairs{};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    pairs[2 * byte] = digits[byte >> 4];
    pairs[2 * byte + 1] = digits[byte & 0xF];
  }
  return pairs;
}();

// "%08X".
char* putHex(char* out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    std::memcpy(out, hexPairs.data() + 2 * ((value >> shift) & 0xFF), 2);
    out += 2;
  }
  return out;
}

}  // namespace

char* putTransitTail(char* out, std::uint32_t total) {
  constexpr std::uint32_t secondsPerDay = 86400;
  const std::uint32_t days = total / secondsPerDay;
  const std::uint32_t rest = total % secondsPerDay;
  if (days != 0) {
    out = putText(out, " - (");
    // Mostly days below a hundred: two places, a blank in the first.
    out = days < 100 ? putTwoDigitsBlank(out, days) : putRightAligned(out, days, 2);
    out = putText(out, " d ");
  } else {
    out = putText(out, " - ");
    out = putRightAligned(out, total, 10);
    out = putText(out, " s (     ");
  }
  out = putTwoDigitsBlank(out, rest / 3600);
  *out++ = ':';
  out = putTwoDigits(out, rest % 3600 / 60);
  *out++ = ':';
  out = putTwoDigits(out, rest % 60);
  out = putText(out, ") [");
  out = putHex(out, total);
  *out++ = ']';
  return out;
}

std::optional<tTransitLine> parseTransitLine(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::optional<std::uint32_t> total = hexTotal(line);
  if (!total) return std::nullopt;
  // The rest of the line is fixed by the total; writing it again and
  // comparing accepts exactly the two forms with fields that agree.
  const tTransitTail tailText(*total);
  std::string_view tail = tailText.view();
  if (line.size() < tail.size() || line.substr(line.size() - tail.size()) != tail) return std::nullopt;
  std::string_view head = line.substr(0, line.size() - tail.size());
  // The origin never holds a blank; the date text is right-aligned after it.
  std::size_t blank = head.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  tTransitLine parts;
  parts.origin = head.substr(0, blank);
  parts.dateText = head.substr(blank);
  std::size_t text = parts.dateText.find_first_not_of(' ');
  parts.dateText.remove_prefix(text == std::string_view::npos ? parts.dateText.size() : text);
  parts.total = *total;
  return parts;
}
