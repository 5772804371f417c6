/*
 * Checks the text builders against independent results: fixed strings for formatText, and
 * std::to_string for decimalDigits and putDecimal. The tests of appendDecimal and putTwoDigits
 * take formatText's output as the expected value, so a fault there can show up in them too.
 * Numbers are picked around the points where a digit is gained.
 */
#include "support/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(FormatText, FormatsLikePrintf) {
  EXPECT_EQ(formatText("%s\nVersion %s, compiled %s\n", "Tarnwick", "9.8.7", "Apr 04 1998"),
            "Tarnwick\nVersion 9.8.7, compiled Apr 04 1998\n");
  const std::uint16_t zone = 2, net = 5020, node = 52, point = 1;
  EXPECT_EQ(formatText("%hu:%hu/%hu.%hu", zone, net, node, point), "2:5020/52.1");
  EXPECT_EQ(formatText("%3d%%|%-4s|", 7, "ab"), "  7%|ab  |");
  EXPECT_EQ(formatText("%s", ""), "");
}

// No fixed buffer: long texts come out whole.
TEST(FormatText, LongTextsAreWhole) {
  std::string path(5000, 'p');
  std::string text = formatText("Can not open %s: %s\n", path.c_str(), "No such file or directory");
  EXPECT_EQ(text, "Can not open " + path + ": No such file or directory\n");
}

TEST(FormatText, EmbeddedNulEndsNothingButTheArgument) {
  // The NUL from %c is counted as output, so the result has two bytes and the expected string
  // needs its explicit length.
  std::string text = formatText("%c%s", '\0', "x");
  EXPECT_EQ(text, std::string("\0x", 2));
}

// The digits agree with printf's for every width and fill the program uses.
TEST(AppendDecimal, AgreesWithPrintf) {
  for (std::uint32_t value : {0u, 7u, 10u, 59u, 65535u, 86399u, 4294967295u}) {
    for (int width : {0, 1, 2, 10, 12}) {
      SCOPED_TRACE(std::to_string(value) + " in " + std::to_string(width));
      // The leading x must survive and must not count towards the width.
      std::string blanks = "x";
      appendDecimal(blanks, value, static_cast<std::size_t>(width));
      EXPECT_EQ(blanks, "x" + formatText("%*u", width, static_cast<unsigned>(value)));
      std::string zeros;
      appendDecimal(zeros, value, static_cast<std::size_t>(width), '0');
      EXPECT_EQ(zeros, formatText("%0*u", width, static_cast<unsigned>(value)));
    }
  }
}

// Around every count of digits: the writers the statistics log and the
// address use must agree with the decimal print.
TEST(PutDecimal, WritesEveryCountOfDigits) {
  std::vector<std::uint32_t> values = {0, 4294967295u};
  // Gives 9 and 10, 99 and 100, up to 999999999 and 1000000000: both sides of each change in
  // length.
  for (std::uint64_t power = 10; power <= 1000000000; power *= 10) {
    values.push_back(static_cast<std::uint32_t>(power - 1));
    values.push_back(static_cast<std::uint32_t>(power));
  }
  for (std::uint32_t value : values) {
    const std::string expected = std::to_string(value);
    // Ten bytes just hold 4294967295 with no room for a NUL, so the returned end gives the length.
    char text[maxDecimalDigits] = {};
    EXPECT_EQ(decimalDigits(value), expected.size()) << value;
    const char* const end = putDecimal(text, value);
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(end - text)), expected);
  }
  for (std::uint32_t value = 0; value < 100; ++value) {
    // The third byte stays zero and ends the string, as putTwoDigits writes no NUL.
    char text[3] = {};
    EXPECT_EQ(putTwoDigits(text, value), text + 2);
    EXPECT_EQ(std::string(text), formatText("%02u", static_cast<unsigned>(value)));
  }
}

}  // namespace
