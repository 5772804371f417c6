#include "netmail/via_address.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "netmail/netmail_scan.h"
#include "support/text.h"

namespace {

struct tAddressCase {
  std::string line;
  std::string point;
  std::string node;
  std::string domain;
};

TEST(ViaAddressTest, FirstAddressOfALine) {
  const std::vector<tAddressCase> cases = {
      {"\x01Via 2:5020/52 @20240312.094107.UTC Tosser 1.4", "", "2:5020/52", "20240312.094107.UTC"},
      {"\x01Via 2:5020/52.7 @20240312.094107", "2:5020/52.7", "2:5020/52", ""},
      {"\x01Via 1998 12:34 then 3:45/6", "", "3:45/6", ""},
      {"\x01Via fido@net.example.org", "", "", "fido@net.example.org"},
      {"\x01Via a|b.c and a\\b.c", "", "", "a"},
      {"\x01Via 99999:1/2.3", "99999:1/2.3", "99999:1/2", ""},
      {"\x01Via nothing here", "", "", ""},
  };
  for (const tAddressCase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(pointAddress(c.line), c.point);
    EXPECT_EQ(nodeAddress(c.line), c.node);
    EXPECT_EQ(domainAddress(c.line), c.domain);
  }
}

// The addresses are read off the bytes by hand; a search of the whole line
// with the patterns must find the same on lines made of the bytes that
// matter.
TEST(ViaAddressTest, AgreesWithASearchOfTheWholeLine) {
  tRegExp point(pointAddrPattern);
  tRegExp node(nodeAddrPattern);
  tRegExp domain(domainAddrPattern);
  const std::vector<std::string> pieces = {"0", "2", "345", ":", "/", ".", "@", "|", "\\", " ", "a", "Z", "_", "-"};
  std::mt19937 random(29);
  int found = 0;
  for (int round = 0; round < 30000; ++round) {
    std::string line;
    for (std::size_t i = random() % 16; i > 0; --i) {
      // Now and then a whole address, so that near-misses stand beside hits.
      line += random() % 4 == 0 ? "2:345/6" + std::string(random() % 2 == 0 ? ".7" : "") : pieces[random() % pieces.size()];
    }
    if (!line.empty() && random() % 2 == 0) line[random() % line.size()] = pieces[random() % pieces.size()][0];
    found += nodeAddress(line).empty() ? 0 : 1;
    ASSERT_EQ(pointAddress(line), addressByPattern(point, line)) << line;
    ASSERT_EQ(nodeAddress(line), addressByPattern(node, line)) << line;
    ASSERT_EQ(domainAddress(line), domainAddressByPattern(domain, line)) << line;
    bool isPoint = false;
    const std::string_view either = pointOrNodeAddress(line, isPoint);
    ASSERT_EQ(isPoint, !pointAddress(line).empty()) << line;
    ASSERT_EQ(either, isPoint ? pointAddress(line) : nodeAddress(line)) << line;
  }
  EXPECT_GT(found, 3000) << "the random lines must hold addresses now and then";
}

struct tOpeningCase {
  std::string text;
  std::size_t from;
  std::string address;
  bool isPoint;
};

// The address right behind a Via line's opening is read in place; every
// way that reading can stop short must still give the answer of the whole
// line's search.
TEST(ViaAddressTest, ReadingBehindTheOpeningStopsWhereTheSearchWould) {
  const std::vector<tOpeningCase> cases = {
      {"\x01Via 2:5020/52 @20240312.094107.UTC Tosser", 5, "2:5020/52", false},
      {"\x01Via 2:5020/52.7 @20240312.094107.UTC", 5, "2:5020/52.7", true},
      {"\x01Via 2:5020/52", 5, "2:5020/52", false},
      {"\x01Via 2:5020/52.", 5, "2:5020/52", false},
      {"\x01Via 2:5020/52.x 3:4/5", 5, "2:5020/52", false},
      {"\x01Via 2:5020/52 then 3:4/5.6", 5, "3:4/5.6", true},
      {"\x01Via 2:5020/52 then 3:4/5.6 and 7:8/9.1", 5, "3:4/5.6", true},
      {"\x01Via 2:5020/52 then 3:4/5 and 7:8/9.1", 5, "7:8/9.1", true},
      {"\x01Via 2:5020/52 a colon: no point", 5, "2:5020/52", false},
      // A point address may begin inside the node address before it.
      {"\x01Via 1:2/3:4/5.6", 5, "3:4/5.6", true},
      {"\x01Via 1:2/34:5/6.7", 5, "34:5/6.7", true},
      {"\x01Via 1:2/3:4/5", 5, "1:2/3", false},
      // Nothing to read in place: the search of the whole line answers.
      {"\x01Via 2:5020/", 5, "", false},
      {"\x01Via 2:5020", 5, "", false},
      {"\x01Via 2:", 5, "", false},
      {"\x01Via 2", 5, "", false},
      {"\x01Via ", 5, "", false},
      {"\x01Via 2:/5 3:4/5.6", 5, "3:4/5.6", true},
      {"\x01Via 2::3:4/5", 5, "3:4/5", false},
      {"\x01Via 2:50x20/52 3:4/5", 5, "3:4/5", false},
      {"\x01Via  2:5020/52", 5, "2:5020/52", false},
      {"\x01Via x2:5020/52.1", 5, "2:5020/52.1", true},
      {"\x01Via 12345678901234567890:1/2.3", 5, "12345678901234567890:1/2.3", true},
      {"2:5020/52.7", 0, "2:5020/52.7", true},
      // The line ends at the first carriage return, wherever the reading
      // stops.
      {"\x01Via 2:5020/52\r3:4/5.6", 5, "2:5020/52", false},
      {"\x01Via 2:5020/52 x:\r3:4/5.6", 5, "2:5020/52", false},
      {"\x01Via 2:5020/52 x:y 1:2/3.4\r", 5, "1:2/3.4", true},
      {"\x01Via 2:5020/52.7\r\r", 5, "2:5020/52.7", true},
      {"\x01Via 2:5020/52.\r7", 5, "2:5020/52", false},
      {"\x01Via 2:5020/\r52 3:4/5", 5, "", false},
      {"\x01Via 2:5020/\r52 3:4/5.6", 5, "", false},
      {"\x01Via 2:\r5020/52", 5, "", false},
      {"\x01Via \r2:5020/52", 5, "", false},
      {"\x01Via 2:5020/52 @20240312.094107.UTC Tosser/lnx 1.0\r\x01Via 1:2/3.4\r", 5, "2:5020/52", false},
      // A colon or a line end at each place of a block of sixteen bytes.
      {"\x01Via 2:5020/52 @2024031:1/2.3", 5, "2024031:1/2.3", true},
      {"\x01Via 2:5020/52 @20240312.0941:5/6.7", 5, "0941:5/6.7", true},
      {"\x01Via 2:5020/52 @20240312.09412:5/6.7", 5, "09412:5/6.7", true},
      {"\x01Via 2:5020/52 @20240312.094123:5/6.7", 5, "094123:5/6.7", true},
      {"\x01Via 2:5020/52 @20240312.094\r1:5/6.7", 5, "2:5020/52", false},
      {"\x01Via 2:5020/52 @20240312.0941\r1:5/6.7", 5, "2:5020/52", false},
      {"\x01Via 2:5020/52 @20240312.09412\r1:5/6.7", 5, "2:5020/52", false},
  };
  for (const tOpeningCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    const std::string_view line = std::string_view(c.text).substr(0, c.text.find('\r'));
    bool isPoint = !c.isPoint;
    std::size_t lineSize = 0;
    EXPECT_EQ(pointOrNodeAddressOfLine(c.text, c.from, isPoint, lineSize), c.address);
    EXPECT_EQ(isPoint, c.isPoint);
    EXPECT_EQ(lineSize, line.size());
    bool searchedIsPoint = false;
    EXPECT_EQ(pointOrNodeAddress(line, searchedIsPoint), c.address);
    EXPECT_EQ(searchedIsPoint, c.isPoint);
  }
}

// Random lines behind openings without digits or colons: what is read in
// place and what the patterns find in the whole line must agree.
TEST(ViaAddressTest, ReadingBehindTheOpeningAgreesWithASearchOfTheWholeLine) {
  tRegExp point(pointAddrPattern);
  tRegExp node(nodeAddrPattern);
  const std::vector<std::string> openings = {"\x01Via ", "", "x", "\x01Via  ", "@.|/"};
  // Line ends among them, and stretches long enough to carry a colon or a
  // line end into any place of a block of sixteen bytes.
  const std::vector<std::string> pieces = {"0", "7", "345", "99999999999", ":", "/", ".", " ", "a", "\x01Via ",
                                           "2:345/6", "2:345/6.7", "2:345/", "2:", "1:2/3:4/5", "\r",
                                           "@20240312.094107.UTC", " Tosser/lnx 1.0 "};
  std::mt19937 random(31);
  int points = 0;
  int readInPlace = 0;
  for (int round = 0; round < 30000; ++round) {
    const std::string& opening = openings[random() % openings.size()];
    std::string text = opening;
    for (std::size_t i = random() % 10; i > 0; --i) text += pieces[random() % pieces.size()];
    const std::string line = text.substr(0, text.find('\r'));
    bool isPoint = false;
    std::size_t lineSize = 0;
    const std::string_view address = pointOrNodeAddressOfLine(text, opening.size(), isPoint, lineSize);
    ASSERT_EQ(lineSize, line.size()) << testing::PrintToString(text);
    const std::string_view pointFound = addressByPattern(point, line);
    ASSERT_EQ(isPoint, !pointFound.empty()) << line;
    ASSERT_EQ(address, isPoint ? pointFound : addressByPattern(node, line)) << line;
    points += isPoint ? 1 : 0;
    readInPlace += !address.empty() && address.data() == text.data() + opening.size() ? 1 : 0;
  }
  EXPECT_GT(points, 3000) << "the random lines must hold point addresses now and then";
  EXPECT_GT(readInPlace, 3000) << "the random lines must hold an address behind the opening now and then";
}

}  // namespace
