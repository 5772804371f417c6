/*
 * Checks how an address is read from text, written back and compared. The parse and compare tests
 * run tables of texts through tAddress, so a row states what a user of the class would see and not
 * how the scan works. Other tests set the four numbers directly and call format, which builds the
 * text anew from them at every call and keeps it in the address.
 */
#include "support/address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One text, the four numbers it must give and the form format writes for them, which drops leading
// zeros and a point of 0. The text is a std::string because some rows are put together from long
// runs of digits.
struct tParseCase {
  std::string text;
  std::uint16_t zone, net, node, point;
  const char* formatted;
};

// A run of digits: count - 2 zeros, then the two given digits.
std::string digits(std::size_t count, const char* lastTwo) { return std::string(count - 2, '0') + lastTwo; }

TEST(Address, Parse) {
  // Numbers wrap modulo 65536, so 70000 gives 4464. Of 38 zeros followed by 75, the first 39
  // digits are read and give 7; the 5 then stands in place of a separator. In the zone or net this
  // leaves fewer than three numbers and clears all four, while in the node or point the numbers
  // read so far count.
  const std::vector<tParseCase> cases = {
      {"2:5020/52", 2, 5020, 52, 0, "2:5020/52"},
      {"2:5020/52.1", 2, 5020, 52, 1, "2:5020/52.1"},
      {"2:5020/52.0", 2, 5020, 52, 0, "2:5020/52"},
      {" 1:2/3", 1, 2, 3, 0, "1:2/3"},
      {"\t1:2/3", 1, 2, 3, 0, "1:2/3"},
      {"\n\v\f\r \t1:2/3", 1, 2, 3, 0, "1:2/3"},
      {"2:5020/52.1 and any words", 2, 5020, 52, 1, "2:5020/52.1"},
      {"2:5020/52.1x", 2, 5020, 52, 1, "2:5020/52.1"},
      {"2:5020/52.", 2, 5020, 52, 0, "2:5020/52"},
      {"2:5020/52/7", 2, 5020, 52, 0, "2:5020/52"},
      {"2:5020/52@fidonet", 2, 5020, 52, 0, "2:5020/52"},
      {"02:005020/0052.01", 2, 5020, 52, 1, "2:5020/52.1"},
      {"65535:65535/65535.65535", 65535, 65535, 65535, 65535, "65535:65535/65535.65535"},
      {"1:65536/1", 1, 0, 1, 0, "1:0/1"},
      {"70000:1/1", 4464, 1, 1, 0, "4464:1/1"},
      {"0:0/0.5", 0, 0, 0, 5, "0:0/0.5"},
      // Fewer than three runs, or anything but digits and the exact
      // separators: all zero.
      {"2:5020", 0, 0, 0, 0, "0:0/0"},
      {"2:5020/", 0, 0, 0, 0, "0:0/0"},
      {"", 0, 0, 0, 0, "0:0/0"},
      {"   ", 0, 0, 0, 0, "0:0/0"},
      {"via 2:5020/52", 0, 0, 0, 0, "0:0/0"},
      {"2 :5020/52", 0, 0, 0, 0, "0:0/0"},
      {"2:/52", 0, 0, 0, 0, "0:0/0"},
      {"-2:5020/52", 0, 0, 0, 0, "0:0/0"},
      {"+2:5020/52", 0, 0, 0, 0, "0:0/0"},
      {"2.5020/52", 0, 0, 0, 0, "0:0/0"},
      // A run holds at most 39 digits; the 40th digit stands where the next
      // separator is expected.
      {"1:2/" + digits(39, "75") + ".1", 1, 2, 75, 1, "1:2/75.1"},
      {"1:2/" + std::string(39, '9'), 1, 2, 65535, 0, "1:2/65535"},
      {digits(40, "75") + ":1/1.1", 0, 0, 0, 0, "0:0/0"},
      {"1:" + digits(40, "75") + "/1.1", 0, 0, 0, 0, "0:0/0"},
      {"1:2/" + digits(40, "75") + ".1", 1, 2, 7, 0, "1:2/7"},
      {"1:2/3." + digits(40, "75"), 1, 2, 3, 7, "1:2/3.7"},
      {"1:2/3." + std::string(400, '9'), 1, 2, 3, 65535, "1:2/3.65535"},
  };
  for (const tParseCase& c : cases) {
    // Prints the text with its control characters escaped, so the rows with tabs and line feeds
    // can be told apart.
    SCOPED_TRACE(testing::PrintToString(c.text));
    tAddress address(c.text);
    EXPECT_EQ(address.zone, c.zone);
    EXPECT_EQ(address.net, c.net);
    EXPECT_EQ(address.node, c.node);
    EXPECT_EQ(address.point, c.point);
    EXPECT_STREQ(address.format(), c.formatted);

    // Starts from numbers that are not 0, so anything parse leaves behind shows: after 2:5020/52
    // the point must be 0 and not the old 9.
    tAddress reused("9:9/9.9");
    reused.parse(c.text);
    EXPECT_STREQ(reused.format(), c.formatted) << "parse sets all four numbers";
  }
}

TEST(Address, TextEndsAtItsFirstNul) {
  // The array becomes a string_view through its const char* constructor, which measures up to the
  // first NUL. The view is 9 characters long and the .1 behind it is not part of the text.
  const char text[] = "2:5020/52\0.1";
  tAddress address(text);
  EXPECT_EQ(address.point, 0);
  EXPECT_STREQ(address.format(), "2:5020/52");
}

TEST(Address, NewAddressIsZero) {
  tAddress address;
  // The numbers are unsigned and are added as int, so the sum is 0 only when all four are.
  EXPECT_EQ(address.zone + address.net + address.node + address.point, 0);
  EXPECT_STREQ(address.format(), "0:0/0");
}

TEST(Address, FormatReusesItsBufferAndFollowsTheNumbers) {
  tAddress address("2:5020/52.1");
  // The first format reserves room for the longest form, although this text needs only 11 of the
  // 23 characters.
  const char* first = address.format();
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first, "2:5020/52.1");

  address.zone = 65535;
  address.net = 65535;
  address.node = 65535;
  address.point = 65535;
  const char* second = address.format();
  // The pointers are compared here, not the texts: the 23 characters fit the room reserved before,
  // so the buffer has not moved.
  EXPECT_EQ(second, first);
  EXPECT_STREQ(second, "65535:65535/65535.65535");

  address.point = 0;
  address.node = 7;
  EXPECT_EQ(address.format(), first);
  // The pointer from the first call now shows the latest text, so a caller that needs an earlier
  // text must copy it before formatting again.
  EXPECT_STREQ(first, "65535:65535/7");
}

// Every count of digits, in every field, written as the decimal print
// would.
TEST(Address, FormatWritesEveryCountOfDigitsInEveryField) {
  // The smallest and the largest value of each count of digits, from one to five, with 0 and 65535
  // at the ends.
  const std::uint16_t values[] = {0, 1, 9, 10, 99, 100, 999, 1000, 9999, 10000, 65535};
  tAddress address;
  for (std::uint16_t value : values) {
    for (int field = 0; field < 4; ++field) {
      std::uint16_t numbers[4] = {2, 5020, 52, 3};
      // One field at a time takes the value while the others keep theirs, so a failure points to a
      // single field.
      numbers[field] = value;
      address.zone = numbers[0];
      address.net = numbers[1];
      address.node = numbers[2];
      address.point = numbers[3];
      std::string expected = std::to_string(numbers[0]) + ":" + std::to_string(numbers[1]) + "/" +
                             std::to_string(numbers[2]);
      // With 0 in the last field the point and its dot are left out.
      if (numbers[3] != 0) expected += "." + std::to_string(numbers[3]);
      // One side is a std::string, so this compares the characters and not the pointers.
      EXPECT_EQ(address.format(), expected) << "field " << field;
    }
  }
}

TEST(Address, ClearMakesAllZero) {
  tAddress address("2:5020/52.1");
  address.clear();
  EXPECT_STREQ(address.format(), "0:0/0");
}

struct tCompareCase {
  const char* a;
  const char* b;
  int expected;
};

TEST(Address, Compare) {
  // 52.2 comes before 52.10 because 2 is below 10, where a comparison of the texts would say the
  // opposite. The empty text parses to all zeros and so precedes zone 1.
  const std::vector<tCompareCase> cases = {
      {"2:5020/52", "2:5020/52", 0},
      {"2:5020/52", "2:5020/52.0", 0},
      {"1:9999/9999.9999", "2:1/1", -1},  // zone decides first
      {"2:5020/9999", "2:5030/1", -1},    // then net
      {"2:5020/52", "2:5020/53", -1},     // then node
      {"2:5020/52", "2:5020/52.1", -1},   // then point
      {"2:5020/52.2", "2:5020/52.10", -1},
      {"65535:1/1", "1:1/1", 1},          // unsigned
      {"2:5020/52.65535", "2:5020/52.1", 1},
      {"", "1:1/1", -1},
  };
  for (const tCompareCase& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    tAddress a(c.a), b(c.b);
    // compareAddresses returns exactly -1, 0 or 1, so the result is compared as it is, and the
    // swapped call must give its negative.
    EXPECT_EQ(compareAddresses(a, b), c.expected);
    EXPECT_EQ(compareAddresses(b, a), -c.expected);
  }
}

}  // namespace
