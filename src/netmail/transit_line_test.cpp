#include "netmail/transit_line.h"

#include <gtest/gtest.h>

#include <vector>

#include "netmail/time_stamps.h"

namespace {

TEST(TransitLineTest, BothFormsAsTheLogWritesThem) {
  struct tCase {
    std::string origin;
    std::string date;
    std::uint32_t total;
  };
  const tCase cases[] = {
      {"2:5020/52", "04 Apr 98  23:59:01", 90},
      {"2:5020/52.1", "04 Apr 98  23:59:01", 93784},
      {"1:2/3", "Sun 04 Apr 98 23:59", 0},
      // The origin is wider than its column and pushes the rest on.
      {"65535:65535/65535.65535", "04 Apr 98  23:59:01", 86399},
      {"", "04 Apr 98  23:59:01", 86400},
      {"2:1/1", "", 0xFFFFFFC4},
      // A date text with the form's own separator inside.
      {"2:1/1", " - (1 d  0:00:00) [", 7},
  };
  for (const tCase& c : cases) {
    std::string line = formatTransitLine(c.origin, c.date, c.total);
    for (std::string variant : {line, line.substr(0, line.size() - 1), line.substr(0, line.size() - 1) + "\r\n"}) {
      std::optional<tTransitLine> parts = parseTransitLine(variant);
      ASSERT_TRUE(parts) << variant;
      EXPECT_EQ(parts->origin, c.origin);
      // The date's own leading blanks merge with the padding.
      std::size_t text = c.date.find_first_not_of(' ');
      EXPECT_EQ(parts->dateText, std::string_view(c.date).substr(text == std::string::npos ? c.date.size() : text));
      EXPECT_EQ(parts->total, c.total);
    }
  }
}

// The date field is the sender's: a line break in it must not start a line
// of the sender's choosing, nor an escape reach the terminal of whoever reads
// the log. Bytes of 0x80 and above are text of some charset and stay.
TEST(TransitLineTest, ControlBytesOfTheDateAreWrittenAsQuestionMarks) {
  struct tCase {
    std::string date;
    std::string written;
  };
  const tCase cases[] = {
      {"\nroot2::0:0::/:/bin/sh", "?root2::0:0::/:/bin/sh"},
      {"04 Apr 98\r\n23:59:01", "04 Apr 98??23:59:01"},
      {"\x1b[2J\x1b]0;x\x07", "?[2J?]0;x?"},
      {"\x01\x1f\x20\x7e\x7f", "?? ~?"},
      {"04\tApr 98 \xe4\xff", "04?Apr 98 \xe4\xff"},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.written);
    const std::string line = formatTransitLine("2:5020/52", c.date, 90);
    EXPECT_EQ(line, formatTransitLine("2:5020/52", c.written, 90));
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    std::optional<tTransitLine> parts = parseTransitLine(line);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->dateText, c.written);
    EXPECT_EQ(parts->total, 90u);
  }
}

TEST(TransitLineTest, EveryTotalReadsBackFromTheLineTheLogWrites) {
  // Seconds, minutes and hours of the short form, the change to the long
  // form at one day, and totals out to the end of the range.
  std::vector<std::uint32_t> totals{0, 1, 59, 60, 3599, 3600, 86399, 86400, 863999, 8640000, 0x7FFFFFFF,
                                    0x80000000, 0xFFFFFFFF};
  for (std::uint32_t total = 0; total < 200000; total += 7) totals.push_back(total);
  for (std::uint32_t total = 1; total < 0xF0000000; total = total * 3 + 11) totals.push_back(total);
  for (std::uint32_t total : totals) {
    std::optional<tTransitLine> parts = parseTransitLine(formatTransitLine("2:5020/52", "04 Apr 98  23:59:01", total));
    ASSERT_TRUE(parts) << total;
    EXPECT_EQ(parts->total, total);
  }
}

TEST(TransitLineTest, LinesInNeitherFormAreRefused) {
  const char* lines[] = {
      "",
      "\n",
      "hello world\n",
      // The fields disagree with the total.
      "2:5020/52       04 Apr 98  23:59:01 - (         91 s (      0:01:31) [0000005A]\n",
      "2:5020/52           04 Apr 98  23:59:01 - ( 1 d  2:03:05) [00016E58]\n",
      // Short form for a total of a day or more.
      "2:5020/52           04 Apr 98  23:59:01 -      86400 s (      0:00:00) [00015180]\n",
      // Lower-case hexadecimal, a cut total, a missing bracket.
      "2:5020/52           04 Apr 98  23:59:01 -         90 s (      0:01:30) [0000005a]\n",
      "2:5020/52           04 Apr 98  23:59:01 -         90 s (      0:01:30) [000005A]\n",
      "2:5020/52           04 Apr 98  23:59:01 -         90 s (      0:01:30) 0000005A]\n",
      // No blank between origin and date.
      "-         90 s (      0:01:30) [0000005A]\n",
  };
  for (const char* line : lines) EXPECT_FALSE(parseTransitLine(line)) << line;
}

}  // namespace
