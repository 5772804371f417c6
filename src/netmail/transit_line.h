#pragma once
// Reading back the statistics log's lines: "%-15s %25s" with the origin and
// the header's date text, then the long or the short transit form and the
// total in hexadecimal.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

// The tail of the line for a total: " - (%2d d %2d:%02d:%02d) [%08X]" from
// a day on, " - %10d s (     %2d:%02d:%02d) [%08X]" below it, without the
// line end. Built by hand, without a formatted print: the log writes one
// for every message, the summary reads one back from every line.
class tTransitTail {
 public:
  explicit tTransitTail(std::uint32_t total);
  std::string_view view() const { return {text_, size_}; }

 private:
  template <std::size_t size>
  void put(const char (&part)[size]) {
    std::memcpy(text_ + size_, part, size - 1);
    size_ += size - 1;
  }
  void number(std::uint32_t value, std::size_t width, char pad);
  // "%2u" (pad ' ') or "%02u" (pad '0') of a value below 100: the hours,
  // minutes and seconds.
  void twoDigits(std::uint32_t value, char pad);

  // The longest tail, the short form's, has 44 bytes.
  char text_[48];
  std::size_t size_ = 0;
};

struct tTransitLine {
  std::string_view origin;    // empty when the message had no origin text
  std::string_view dateText;  // as in the header, without the padding
  std::uint32_t total = 0;    // seconds
};

// The parts of one line (its line end may be present or not); none when the
// line is in neither form, or when its fields do not agree with its total.
std::optional<tTransitLine> parseTransitLine(std::string_view line);
