/*
 * Compares tLiteralSearch::find with std::string_view::find, first on chosen edge cases and then
 * on random texts. The chosen cases put the literal, or its rarest byte, at the borders of the
 * text and of the start position. The random run mixes whole literals with pieces of them, so that
 * a first candidate can fail and the search has to go on in findFrom.
 */
#include "support/literal_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace std::literals;

namespace {

struct tFindCase {
  const char* what;
  // Held as std::string so that a NUL inside a case counts as a byte.
  std::string literal;
  std::string text;
  std::size_t from;
};

// Every answer must be the one std::string_view::find gives.
TEST(LiteralSearch, FindsWhatTheLibraryFinds) {
  // For "kab" in "kakab" the rare byte is k: the one at 0 fails the comparison, and findFrom goes
  // on from 1 to the match at 2.
  const std::vector<tFindCase> cases = {
      {"match at the first byte", "Tarnwick", "Tarnwick 1.0", 0},
      {"match ending at the last byte", "ifmail", "Via ifmail", 0},
      {"text one byte short of the literal", "ifmail", "ifmai", 0},
      {"text exactly the literal", "hpt/", "hpt/", 0},
      {"from just past a match", "hpt/", "hpt/hpt/", 1},
      {"from at the last possible start", "hpt/", "xhpt/", 1},
      {"from one past the last possible start", "hpt/", "xhpt/", 2},
      {"from at the end of the text", "k", "kk", 2},
      {"from past the end of the text", "k", "kk", 3},
      {"the rare byte found where the literal cannot stand whole", "wick", "kwic", 0},
      {"the rare byte found before from minus its offset", "Tarnwick", "Tarnwic Tarnwick", 1},
      {"overlapping candidates", "kkx", "kkkkx", 0},
      {"rare byte at the front of a partial match", "kab", "kakab", 0},
      {"no rare byte at all", "Tarnwick", "Tarn Tarn Tarn", 0},
      {"empty literal at from", "", "abc", 2},
      {"empty literal at the end", "", "abc", 3},
      {"empty literal past the end", "", "abc", 4},
      {"empty text", "a", "", 0},
      {"bytes beyond ASCII and NUL", "\xff\0x"s, "ab\xff\0\xff\0x"s, 0},
      {"a carriage return in the literal", "a\rb", "xa\rb", 0},
  };
  for (const tFindCase& c : cases) {
    SCOPED_TRACE(c.what);
    const tLiteralSearch search(c.literal);
    EXPECT_EQ(search.find(c.text, c.from), std::string_view(c.text).find(c.literal, c.from));
  }
}

// Random texts over a few bytes, mostly those of the literals, with the
// literal itself or a piece of it put in often.
TEST(LiteralSearch, AgreesWithTheLibraryOnRandomTexts) {
  // Of every length the comparison treats apart: 1 to 3, 4 to 8, 9 to 16
  // and longer.
  const std::vector<std::string> literals = {"hpt/",  "ifmail", "Tarnwick",     "a",
                                             "kk",    "kak",    "Via 2:5",      "\x01V",
                                             "Tarnwick/",       "hpt/lnx 1.9-cur", "Tarnwick/2 1.0 k", "ifmail-tx 1.22 lnx kw"};
  const std::string alphabet = "aikkTwc/ hpt\x01V";
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (const std::string& literal : literals) {
    SCOPED_TRACE(literal);
    const tLiteralSearch search(literal);
    for (int round = 0; round < 4000; ++round) {
      std::string text;
      // Zero to eleven pieces, so the text can also be empty.
      for (std::size_t i = random() % 12; i > 0; --i) {
        if (random() % 3 == 0) {
          const std::size_t start = random() % literal.size();
          // The piece may be empty or reach the literal's end; a cut one leaves a partial match to
          // reject.
          text += random() % 2 == 0 ? literal : literal.substr(start, random() % (literal.size() - start + 1));
        } else {
          text += alphabet[random() % alphabet.size()];
        }
      }
      // Ranges from 0 to one past the end of the text, where the answer must be npos.
      const std::size_t from = random() % (text.size() + 2);
      ASSERT_EQ(search.find(text, from), std::string_view(text).find(literal, from))
          << testing::PrintToString(text) << " from " << from;
    }
  }
}

}  // namespace
