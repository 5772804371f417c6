/*
 * Checks that tOwnViaFinder and the pattern run line by line give the same answer on whether a
 * text holds the Via line. A table of written-out texts fixes the right answer for both. Random
 * texts then compare the finder, with and without a starting place, against the pattern, which
 * serves as the reference there.
 */
#include "netmail/own_via.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "netmail/msg_reader.h"
#include "netmail/netmail_scan.h"
#include "support/version.h"

namespace {

struct tOwnViaCase {
  const char* what;
  std::string address;
  std::string text;
  bool holds;
};

TEST(OwnViaTest, FindsTheLineUnderAnyStampAndVersion) {
  // With two blanks before "Tarnwick" the first ends the address and the second belongs to "
  // Tarnwick", so no byte is left for the stamp and the line does not count.
  const std::vector<tOwnViaCase> cases = {
      {"stamped", "2:345/1", "Hi\r\x01Via 2:345/1 @19980404.235901 Tarnwick " + std::string(programVersion) + "\r", true},
      {"other version, no line end", "2:345/1", "\x01Via 2:345/1 x Tarnwick", true},
      {"stamp of one byte", "2:345/1", "\x01Via 2:345/1 x Tarnwick", true},
      {"no stamp at all", "2:345/1", "\x01Via 2:345/1  Tarnwick", false},
      {"another address", "2:345/1", "\x01Via 2:345/10 @x Tarnwick " + std::string(programVersion), false},
      {"address in other case of letters", "2:345/1@fidonet", "\x01Via 2:345/1@FIDONET @x Tarnwick", false},
      {"program name on the next line", "2:345/1", "\x01Via 2:345/1 @x\r Tarnwick", false},
      {"a line feed between", "2:345/1", "\x01Via 2:345/1 @x\n Tarnwick", false},
      {"line feed before, right line after", "2:345/1", "\x01Via 2:345/1 \n\x01Via 2:345/1 @x Tarnwick", true},
      {"program name before the opening", "2:345/1", " Tarnwick \x01Via 2:345/1 @x", false},
      {"first opening fails, a later one on the line matches", "2:345/1",
       "\x01Via 2:345/1 \x01Via 2:345/1 x Tarnwick", true},
      {"an operator byte in the address matches any byte", "2:345/1.5", "\x01Via 2:345/1x5 @x Tarnwick", true},
      {"empty text", "2:345/1", "", false},
  };
  for (const tOwnViaCase& c : cases) {
    SCOPED_TRACE(c.what);
    tRegExp pattern(ownViaPattern(c.address).c_str());
    // The finder keeps a reference to pattern, which must outlive it.
    EXPECT_EQ(tOwnViaFinder(c.address, pattern).holdsOwnViaLine(c.text), c.holds);
    EXPECT_EQ(holdsOwnViaLineByPattern(c.text, pattern), c.holds);
  }
}

// The literal search against the pattern on texts made of the pieces that
// decide it.
TEST(OwnViaTest, LiteralSearchAgreesWithThePattern) {
  const std::string address = "2:345/1";
  tRegExp pattern(ownViaPattern(address).c_str());
  const tOwnViaFinder finder(address, pattern);
  // "2:345/11 " is a near miss of the address; the last piece is a whole opening, so that matches
  // come up often enough.
  const std::vector<std::string> pieces = {"\x01Via ", "2:345/1", "2:345/1 ", " ", "Tarnwick", " Tarnwick", "\r",
                                           "\n", "x", "@19980404", "\x01", "2:345/11 ", "\x01Via 2:345/1 "};
  // A fixed seed, and remainders instead of a library distribution, give the same texts on every
  // run.
  std::mt19937 random(17);
  int holding = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // From 0 to 11 pieces; 0 gives the empty text.
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    const bool expected = holdsOwnViaLineByPattern(text, pattern);
    holding += expected ? 1 : 0;
    ASSERT_EQ(finder.holdsOwnViaLine(text), expected) << testing::PrintToString(text);
    // A text without a kludge passes npos here, which must give false.
    ASSERT_EQ(finder.holdsOwnViaLine(text, findKludgePlaces(text).via), expected) << testing::PrintToString(text);
    ASSERT_EQ(finder.holdsOwnViaLine(text, findKludgePlaces(text, finder.opening()).ownVia), expected)
        << testing::PrintToString(text);
  }
  // Without this, two searches that never find anything would agree and pass.
  EXPECT_GT(holding, 100) << "the random texts must hold the line now and then";
}

}  // namespace
