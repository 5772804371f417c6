#include "netmail/transit_line.h"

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

}  // namespace

tTransitTail::tTransitTail(std::uint32_t total) {
  constexpr std::uint32_t secondsPerDay = 86400;
  const std::uint32_t days = total / secondsPerDay;
  const std::uint32_t rest = total % secondsPerDay;
  if (days != 0) {
    put(" - (");
    number(days, 2, ' ');
    put(" d ");
  } else {
    put(" - ");
    number(total, 10, ' ');
    put(" s (     ");
  }
  twoDigits(rest / 3600, ' ');
  put(":");
  twoDigits(rest % 3600 / 60, '0');
  put(":");
  twoDigits(rest % 60, '0');
  put(") [");
  static constexpr char hexDigits[] = "0123456789ABCDEF";
  for (int shift = 28; shift >= 0; shift -= 4) text_[size_++] = hexDigits[(total >> shift) & 0xF];
  put("]");
}

void tTransitTail::twoDigits(std::uint32_t value, char pad) {
  text_[size_++] = value >= 10 ? static_cast<char>('0' + value / 10) : pad;
  text_[size_++] = static_cast<char>('0' + value % 10);
}

// Right-aligned in width, as "%*u" with the pad given.
void tTransitTail::number(std::uint32_t value, std::size_t width, char pad) {
  std::size_t count = 1;
  for (std::uint32_t rest = value; rest >= 10; rest /= 10) ++count;
  for (std::size_t i = count; i < width; ++i) text_[size_++] = pad;
  size_ += count;
  char* digit = text_ + size_;
  do {
    *--digit = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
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
