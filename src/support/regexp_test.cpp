#include "support/regexp.h"

#include <gtest/gtest.h>
#include <regex.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct tWholeCase {
  const char* pattern;
  std::string_view text;
  bool whole;
};

// What the egrep syntax bits mean for the program's patterns.
TEST(RegExp, EgrepSyntax) {
  const std::vector<tWholeCase> cases = {
      // No intervals: braces are ordinary.
      {"a{2}", "a{2}", true},
      {"a{2}", "aa", false},
      {"x{", "x{", true},
      // Bare parentheses group and bare | separates alternatives.
      {"(ab|cd)", "cd", true},
      {"(ab|cd)", "ab", true},
      {"(ab|cd)", "ad", false},
      {"\\(a\\)", "(a)", true},
      {"a\\|b", "a|b", true},
      // A backslash inside a bracket list is an ordinary byte.
      {"[\\.]", "\\", true},
      {"[\\.]", ".", true},
      {"[\\.]", "a", false},
      // + and ? are operators without a backslash.
      {"a+b?", "aaa", true},
      {"a+b?", "aab", true},
      {"a+b?", "b", false},
      // Character classes.
      {"[[:alnum:]]+", "a1B", true},
      {"[[:digit:]]+", "12x", false},
      // A newline in a pattern separates alternatives.
      {"ab\ncd", "cd", true},
      {"ab\ncd", "ab", true},
      {"ab\ncd", "ab\ncd", false},
      // Neither "[^...]" nor "." matches a newline.
      {"[^a]", "\n", false},
      {"[^a]", "b", true},
      {".", "\n", false},
      {".", "x", true},
      // Anchors wherever they stand.
      {"a^b", "a^b", false},
      {"a$b", "a$b", false},
      // Matching is byte for byte and case-sensitive.
      {"abc", "ABC", false},
      {"\xC4", "\xC4", true},
  };
  for (const tWholeCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.pattern)) + " on " +
                 testing::PrintToString(std::string(c.text)));
    tRegExp expression(c.pattern);
    EXPECT_FALSE(expression.matchesEverything());
    EXPECT_EQ(expression.matchWhole(c.text), c.whole);
  }
}

// The library's syntax is global; each compilation sets it anew, so an
// expression compiled with other bits does not leak them into the next one.
TEST(RegExp, SyntaxIsSetForEachCompilation) {
  tRegExp withIntervals("a{2}", RE_SYNTAX_POSIX_EXTENDED);
  EXPECT_TRUE(withIntervals.matchWhole("aa"));
  tRegExp egrep("a{2}");
  EXPECT_TRUE(egrep.matchWhole("a{2}"));
  EXPECT_FALSE(egrep.matchWhole("aa"));
}

TEST(RegExp, LoneAsteriskMatchesEverything) {
  tRegExp all("*");
  EXPECT_TRUE(all.matchesEverything());
  for (std::string_view text : {std::string_view(""), std::string_view("abc"), std::string_view("\n\n"),
                                std::string_view("2:5020/52.1")}) {
    EXPECT_TRUE(all.matchWhole(text)) << testing::PrintToString(std::string(text));
  }
  // A match at the start that takes the rest of the text.
  EXPECT_EQ(all.search("via 2:5020/52"), 0);
  EXPECT_EQ(all.search("abc", 2), 2);
  EXPECT_EQ(all.search("", 0), 0);
  EXPECT_EQ(all.search("abc", 4), -1);
  EXPECT_EQ(all.match("abcdef", 2), 4);
  EXPECT_EQ(all.match("abc", -1), -1);
}

// Only the exact text "*" is the match-all form; everything else goes to the
// library. With context-independent operators a leading "*" applies to
// nothing and the library drops it, so "**" is the empty expression: it
// matches the empty text at every position but no non-empty text wholly.
TEST(RegExp, OtherAsteriskPatternsAreCompiled) {
  tRegExp doubled("**");
  EXPECT_FALSE(doubled.matchesEverything());
  EXPECT_TRUE(doubled.matchWhole(""));
  EXPECT_FALSE(doubled.matchWhole("abc"));
  EXPECT_EQ(doubled.search("abc"), 0);
  EXPECT_EQ(doubled.match("abc"), 0);

  tRegExp blanks(" *");
  EXPECT_FALSE(blanks.matchesEverything());
  EXPECT_TRUE(blanks.matchWhole("   "));
  EXPECT_TRUE(blanks.matchWhole(""));
  EXPECT_FALSE(blanks.matchWhole("a"));
  EXPECT_FALSE(blanks.matchWhole("  a"));
  EXPECT_EQ(blanks.match("   x"), 3);
}

// The error text the library itself gives for a pattern under the egrep
// syntax.
std::string libraryError(const char* pattern) {
  re_pattern_buffer buffer{};
  re_set_syntax(egrepSyntax);
  const char* error = re_compile_pattern(pattern, std::strlen(pattern), &buffer);
  regfree(&buffer);
  return error == nullptr ? std::string() : std::string(error);
}

TEST(RegExp, BadPatternRaisesTheLibraryText) {
  for (const char* pattern : {"[", "[a", "[]", "(", "a)", "[[:foo:]]", "a\\", "((a)"}) {
    SCOPED_TRACE(pattern);
    std::string expected = libraryError(pattern);
    ASSERT_FALSE(expected.empty()) << "the library accepts this pattern";
    try {
      tRegExp expression(pattern);
      ADD_FAILURE() << "no exception";
    } catch (const tRegExpError& e) {
      EXPECT_EQ(e.text(), expected);
    }
  }
}

// This C library's text for an opening bracket at the end of a pattern.
TEST(RegExp, LoneBracketText) {
  try {
    tRegExp expression("[");
    ADD_FAILURE() << "no exception";
  } catch (const tRegExpError& e) {
    EXPECT_EQ(e.text(), "Invalid regular expression");
  }
}

TEST(RegExp, NullPatternIsInvalid) {
  try {
    tRegExp expression(nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const tRegExpError& e) {
    EXPECT_EQ(e.text(), "Invalid pattern");
  }
}

TEST(RegExp, SearchAndMatchANodeAddress) {
  tRegExp node("[0-9]+:[0-9]+/[0-9]+");
  const char* text = "via 2:5020/52 x";
  EXPECT_EQ(node.search(text, 0, -1), 4);
  EXPECT_EQ(node.match(text, 4), 9);
  EXPECT_EQ(node.match(text + 4), 9) << "the path extraction matches from the found position";
  EXPECT_EQ(node.match(text, 0), -1);
  EXPECT_EQ(node.match(text, 5), -1);
  // The range bounds the positions tried.
  EXPECT_EQ(node.search(text, 0, 3), -1);
  EXPECT_EQ(node.search(text, 0, 4), 4);
  EXPECT_EQ(node.search(text, 5, -1), -1) << "no colon follows 5020";
}

TEST(RegExp, MatchWholeAPointAddress) {
  tRegExp point("[0-9]+:[0-9]+/[0-9]+\\.[0-9]+");
  EXPECT_TRUE(point.matchWhole("2:5020/52.1"));
  EXPECT_FALSE(point.matchWhole("2:5020/52"));
  EXPECT_FALSE(point.matchWhole("2:5020/52.1x"));
  EXPECT_FALSE(point.matchWhole("x2:5020/52.1"));
  EXPECT_FALSE(point.matchWhole(""));
}

TEST(RegExp, EmptyTextHasNoMatchForAPatternThatNeedsACharacter) {
  tRegExp node("[0-9]+:[0-9]+/[0-9]+");
  EXPECT_EQ(node.search(""), -1);
  EXPECT_EQ(node.match(""), -1);
  EXPECT_FALSE(node.matchWhole(""));
}

// A text ends at its first NUL byte.
TEST(RegExp, TextEndsAtItsFirstNul) {
  tRegExp node("[0-9]+:[0-9]+/[0-9]+");
  const char text[] = "via\0 2:5020/52";
  EXPECT_EQ(node.search(text), -1);
}

// "^" and "$" also match after and before a newline inside the text.
TEST(RegExp, NewlineAnchoring) {
  tRegExp lineStart("^b");
  EXPECT_EQ(lineStart.search("a\nb"), 2);
  EXPECT_EQ(lineStart.search("ab"), -1);
  tRegExp lineEnd("a$");
  EXPECT_EQ(lineEnd.search("xa\nb"), 1);
  EXPECT_EQ(lineEnd.search("ab"), -1);
  tRegExp via("^\x01Via 2:5020/52");
  EXPECT_EQ(via.search("text\r\n\x01Via 2:5020/52 @20240101"), 6);
  EXPECT_EQ(via.search("text\r\x01Via 2:5020/52 @20240101"), -1) << "a carriage return alone ends no line";
}

// Many expressions searched many times: the sanitizer build checks that
// the library's buffers and the registers are released.
TEST(RegExp, RepeatedUseReleasesWhatTheLibraryAllocated) {
  for (int i = 0; i < 200; ++i) {
    tRegExp expression("([0-9]+):([0-9]+)/([0-9]+)(\\.[0-9]+)?");
    for (int j = 0; j < 5; ++j) ASSERT_EQ(expression.search("x 1:2/3.4"), 2);
    ASSERT_EQ(expression.match("1:2/3.4"), 7);
  }
}

// A pattern without operators is found without the library; the same
// pattern in parentheses goes through the library and must agree on every
// start, range and text.
TEST(RegExp, LiteralPatternAgreesWithTheLibrary) {
  const std::vector<std::string> literals = {"hpt/", "Tosser", "a", "aa", "", "\x01Via 2:5020/52 ", "/ :"};
  const std::string alphabet = "aA/ :\x01hptTos\r\n\0";
  std::mt19937 random(3);
  for (const std::string& literal : literals) {
    SCOPED_TRACE(literal);
    tRegExp fast(literal.c_str());
    tRegExp library(("(" + literal + ")").c_str());
    for (int round = 0; round < 3000; ++round) {
      std::string text;
      for (std::size_t i = random() % 16; i > 0; --i) {
        text += random() % 4 == 0 ? literal : std::string(1, alphabet[random() % alphabet.size()]);
      }
      const std::string_view view(text);
      const auto start = static_cast<std::int32_t>(random() % (text.size() + 3)) - 1;
      const auto range = static_cast<std::int32_t>(random() % (text.size() + 2)) - 1;
      ASSERT_EQ(fast.search(view, start, range), library.search(view, start, range)) << testing::PrintToString(text);
      ASSERT_EQ(fast.match(view, start), library.match(view, start)) << testing::PrintToString(text);
      ASSERT_EQ(fast.matchWhole(view), library.matchWhole(view)) << testing::PrintToString(text);
    }
  }
}

}  // namespace
