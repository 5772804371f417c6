#include "netmail/transit_line.h"

#include <string>

#include "netmail/time_stamps.h"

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

std::optional<tTransitLine> parseTransitLine(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::optional<std::uint32_t> total = hexTotal(line);
  if (!total) return std::nullopt;
  // The rest of the line is fixed by the total; writing it again and
  // comparing accepts exactly the two forms with fields that agree.
  std::string tail = formatTransitTail(*total);
  tail.pop_back();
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
