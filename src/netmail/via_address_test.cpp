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

}  // namespace
