#pragma once
// Reading back the statistics log's lines: "%-15s %25s" with the origin and
// the header's date text, then the long or the short transit form and the
// total in hexadecimal.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The tail of the line for a total: " - (%2d d %2d:%02d:%02d) [%08X]" from
// a day on, " - %10d s (     %2d:%02d:%02d) [%08X]" below it, without the
// line end, written at out; where it ends. Built by hand, without a
// formatted print: the log writes one for every message, the summary reads
// one back from every line.
char* putTransitTail(char* out, std::uint32_t total);
// The longest tail, the short form's.
inline constexpr std::size_t longestTransitTail = 42;

// The same tail held as a text.
class tTransitTail {
 public:
  explicit tTransitTail(std::uint32_t total) : size_(static_cast<std::size_t>(putTransitTail(text_, total) - text_)) {}
  std::string_view view() const { return {text_, size_}; }

 private:
  char text_[longestTransitTail];
  std::size_t size_;
};

struct tTransitLine {
  std::string_view origin;    // empty when the message had no origin text
  std::string_view dateText;  // as in the header, without the padding
  std::uint32_t total = 0;    // seconds
};

// The parts of one line (its line end may be present or not); none when the
// line is in neither form, or when its fields do not agree with its total.
std::optional<tTransitLine> parseTransitLine(std::string_view line);
