#include "support/text_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct tNumberCase {
  std::string text;
  bool read;
  std::uint16_t lowBits;
  std::string rest;  // the word after the number
};

// A number read for its 16 bits alone must read as much of the text and
// give the same bits as the full read.
TEST(TextScanner, NumberAndItsLowBitsAgree) {
  const std::vector<tNumberCase> cases = {
      {"12 x", true, 12, "x"},
      {" \t\v\f+7x", true, 7, "x"},
      {"-1", true, 65535, ""},
      {"-0", true, 0, ""},
      {"65536/", true, 0, "/"},
      {"65535", true, 65535, ""},
      {"123456789012345678901234567890 y", true, 2770, "y"},
      {"-123456789012345678901234567890", true, 62766, ""},
      {"0099.5", true, 99, ".5"},
      {"-", false, 0, ""},
      {"+x", false, 0, "x"},
      {"", false, 0, ""},
      {"   ", false, 0, ""},
      {"x1", false, 0, "x1"},
  };
  for (const tNumberCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    tTextScanner full(c.text);
    tTextScanner low(c.text);
    tScannedNumber number;
    std::uint16_t lowBits = 0;
    ASSERT_EQ(full.number(number), c.read);
    ASSERT_EQ(low.numberLowBits(lowBits), c.read);
    if (c.read) {
      EXPECT_EQ(number.lowBits, c.lowBits);
      EXPECT_EQ(lowBits, c.lowBits);
    }
    std::string_view fullRest;
    std::string_view lowRest;
    full.word(fullRest);
    low.word(lowRest);
    EXPECT_EQ(fullRest, c.rest);
    EXPECT_EQ(lowRest, c.rest);
  }
}

}  // namespace
