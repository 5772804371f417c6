#pragma once
// Reading back the statistics log's lines: "%-15s %25s" with the origin and
// the header's date text, then the long or the short transit form and the
// total in hexadecimal.

#include <cstdint>
#include <optional>
#include <string_view>

struct tTransitLine {
  std::string_view origin;    // empty when the message had no origin text
  std::string_view dateText;  // as in the header, without the padding
  std::uint32_t total = 0;    // seconds
};

// The parts of one line (its line end may be present or not); none when the
// line is in neither form, or when its fields do not agree with its total.
std::optional<tTransitLine> parseTransitLine(std::string_view line);
