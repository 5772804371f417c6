#include "netmail/transit_line.h"

#include <charconv>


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

// The tail that the log writes for a total: " - (%2d d %2d:%02d:%02d)
// [%08X]" from a day on, " - %10d s (     %2d:%02d:%02d) [%08X]" below it,
// without the line end. Built by hand: the summary builds one per line,
// and a formatted print costs most of the time of reading a log.
class tTailText {
 public:
  explicit tTailText(std::uint32_t total) {
    const std::uint32_t days = total / 86400;
    const std::uint32_t rest = total % 86400;
    if (days != 0) {
      put(" - (");
      number(days, 2, ' ');
      put(" d ");
    } else {
      put(" - ");
      number(total, 10, ' ');
      put(" s (     ");
    }
    number(rest / 3600, 2, ' ');
    put(":");
    number(rest % 3600 / 60, 2, '0');
    put(":");
    number(rest % 60, 2, '0');
    put(") [");
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    for (int shift = 28; shift >= 0; shift -= 4) text_[size_++] = hexDigits[(total >> shift) & 0xF];
    put("]");
  }
  std::string_view view() const { return {text_, size_}; }

 private:
  void put(std::string_view part) {
    for (char c : part) text_[size_++] = c;
  }
  void number(std::uint32_t value, std::size_t width, char pad) {
    char digits[10];
    std::size_t count = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    for (std::size_t i = count; i < width; ++i) text_[size_++] = pad;
    for (std::size_t i = 0; i < count; ++i) text_[size_++] = digits[i];
  }

  // The longest tail, the short form's, has 44 bytes.
  char text_[64] = {};
  std::size_t size_ = 0;
};

}  // namespace

std::optional<tTransitLine> parseTransitLine(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::optional<std::uint32_t> total = hexTotal(line);
  if (!total) return std::nullopt;
  // The rest of the line is fixed by the total; writing it again and
  // comparing accepts exactly the two forms with fields that agree.
  const tTailText tailText(*total);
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
