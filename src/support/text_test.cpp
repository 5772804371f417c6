/*
 * Checks the copying, trimming, editing and folded comparison of byte texts, mostly through tables
 * of cases with the expected result beside each input. For the in-place edits the tests compare
 * buffer addresses as well as contents, and they tell an absent string from an empty one, since
 * value() shows both as "". Equality without regard to case is also run on generated texts against
 * a plain byte-by-byte fold.
 */
#include "support/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(CopyText, CopiesIntoNewMemoryAndKeepsAbsentAbsent) {
  EXPECT_EQ(copyText(nullptr), nullptr);

  const char original[] = "MAIL C:\\NETMAIL";
  // copyText hands over memory from new[], so the array form of unique_ptr is needed to free it
  // with delete[].
  std::unique_ptr<char[]> copy(copyText(original));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy.get(), original);
  EXPECT_STREQ(copy.get(), original);

  std::unique_ptr<char[]> empty(copyText(""));
  ASSERT_NE(empty, nullptr) << "an empty text is present, not absent";
  EXPECT_STREQ(empty.get(), "");
}

TEST(CopyText, OwnedCopyTakesEveryByteAndEndsWithNul) {
  const std::string_view bytes("a\0b", 3);
  std::unique_ptr<char[]> copy = ownedCopy(bytes);
  // Compared as four bytes, because a string comparison would stop at the NUL after "a" and miss
  // the "b" and the added terminator.
  EXPECT_EQ(std::memcmp(copy.get(), "a\0b\0", 4), 0);
}

TEST(TrimSpace, IsExactlyBlankTabLineFeedAndCarriageReturn) {
  std::string found;
  // An int counter, since an unsigned char could never reach 256 and the loop would not end. The
  // bytes are found in ascending order, which is why the expected text reads tab, line feed,
  // carriage return, blank.
  for (int c = 0; c < 256; ++c) {
    if (isTrimSpace(static_cast<char>(c))) found.push_back(static_cast<char>(c));
  }
  EXPECT_EQ(found, std::string("\t\n\r "));
}

struct tTrimCase {
  const char* text;
  const char* left;
  const char* right;
  const char* normalized;
};

// Vertical tab, form feed and 0xA0 must survive every trim and also stop it: in "\v\f \t" the left
// trim removes nothing, while the right trim takes the tab and the blank and halts at the form
// feed.
TEST(String, TrimAndNormalize) {
  const std::vector<tTrimCase> cases = {
      {" \tMAIL\tdir\r\n", "MAIL\tdir\r\n", " \tMAIL\tdir", "MAIL dir"},
      {" \t \t", "", "", ""},
      {"", "", "", ""},
      {"abc", "abc", "abc", "abc"},
      {"\r\nabc", "abc", "\r\nabc", "abc"},
      {"a\t\tb", "a\t\tb", "a\t\tb", "a  b"},
      {"\fx\v", "\fx\v", "\fx\v", "\fx\v"},
      {"\v\f \t", "\v\f \t", "\v\f", "\v\f"},
      {" \t\f", "\f", " \t\f", "\f"},
      {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},
  };
  for (const tTrimCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    // Three separate strings, because each edit changes its own buffer and would spoil the input
    // of the next.
    tString left(c.text), right(c.text), normalized(c.text);
    // The addresses are taken before the edits, so that the comparisons below can tell a shortened
    // buffer from a new one.
    const char* leftMemory = left.value();
    const char* rightMemory = right.value();
    EXPECT_STREQ(left.trimLeft().value(), c.left);
    EXPECT_STREQ(right.trimRight().value(), c.right);
    EXPECT_STREQ(normalized.normalize().value(), c.normalized);
    EXPECT_TRUE(left.present() && right.present() && normalized.present()) << "trimmed to empty, not absent";
    EXPECT_EQ(left.value(), leftMemory) << "trimming shortens in place";
    EXPECT_EQ(right.value(), rightMemory) << "trimming shortens in place";
  }
}

struct tEraseCase {
  const char* text;
  std::int32_t count;
  const char* result;
};

// The counts lie on both sides of the length 10: 9 leaves the last byte, 10 and beyond leave an
// empty text. Zero and negative counts must change nothing; converted to an unsigned size without
// a check, -3 would be huge and empty the text.
TEST(String, EraseFront) {
  const std::vector<tEraseCase> cases = {
      {"MAIL C:\\NETMAIL", 5, "C:\\NETMAIL"},
      {"0123456789", 20, ""},
      {"0123456789", 10, ""},
      {"0123456789", 9, "9"},
      {"0123456789", 1, "123456789"},
      {"0123456789", 0, "0123456789"},
      {"0123456789", -3, "0123456789"},
      {"0123456789", INT32_MIN, "0123456789"},
      {"0123456789", INT32_MAX, ""},
      {"", 3, ""},
  };
  for (const tEraseCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.count));
    tString s(c.text);
    const char* memory = s.value();
    EXPECT_STREQ(s.eraseFront(c.count).value(), c.result);
    EXPECT_TRUE(s.present());
    EXPECT_EQ(s.value(), memory) << "erasing keeps the memory";
  }
}

TEST(String, EditsChainOnTheSameString) {
  tString line("MAIL \t C:\\NETMAIL\t\r\n");
  // eraseFront(4) leaves the blank, tab and blank before "C:", which trimLeft takes away;
  // trimRight then removes the tab, carriage return and line feed at the end.
  tString& result = line.eraseFront(4).trimLeft().trimRight();
  EXPECT_EQ(&result, &line);
  EXPECT_STREQ(line.value(), "C:\\NETMAIL");
}

TEST(String, AbsentReadsAsEmptyAndStaysAbsentUnderEdits) {
  tString absent(nullptr);
  EXPECT_FALSE(absent.present());
  ASSERT_NE(absent.value(), nullptr);
  EXPECT_STREQ(absent.value(), "");
  // None of these edits may create a buffer or read through the null pointer; only assign and
  // append can make an absent string present.
  absent.trimLeft().trimRight().normalize().eraseFront(3);
  EXPECT_FALSE(absent.present());

  tString byDefault;
  EXPECT_FALSE(byDefault.present());
  EXPECT_STREQ(byDefault.value(), "");
}

struct tAppendCase {
  const char* start;  // null: an absent string
  const char* added;  // null: an absent argument
  bool present;
  const char* result;
};

// Appending to an absent string acts as an assignment, so "" makes it present and a null leaves it
// absent. On a present string a null argument changes nothing.
TEST(String, Append) {
  const std::vector<tAppendCase> cases = {
      {nullptr, "", true, ""},
      {nullptr, "abc", true, "abc"},
      {nullptr, nullptr, false, ""},
      {"ab", "cd", true, "abcd"},
      {"ab", "", true, "ab"},
      {"", "cd", true, "cd"},
      {"ab", nullptr, true, "ab"},
  };
  for (const tAppendCase& c : cases) {
    SCOPED_TRACE(std::string(c.start ? c.start : "(absent)") + " + " + (c.added ? c.added : "(absent)"));
    tString s(c.start);
    // Addresses are compared to show that append returns the same object and not a copy.
    EXPECT_EQ(&s.append(c.added), &s);
    EXPECT_EQ(s.present(), c.present);
    EXPECT_STREQ(s.value(), c.result);
  }
}

TEST(String, AppendTakesACopy) {
  std::string added = "def";
  tString s("abc");
  s.append(added.c_str());
  added[0] = 'X';
  EXPECT_STREQ(s.value(), "abcdef");
}

TEST(String, AppendOfItsOwnText) {
  tString s("ab");
  // The argument points into the buffer being replaced, so the old text must be read in full
  // before it is freed.
  s.append(s.value());
  EXPECT_STREQ(s.value(), "abab");
}

TEST(String, AssignWithItsOwnPointerChangesNothing) {
  tString s("C:\\NETMAIL");
  const char* held = s.value();
  s.assign(held);
  EXPECT_EQ(s.value(), held);
  EXPECT_STREQ(s.value(), "C:\\NETMAIL");
}

TEST(String, AssignFromInsideItsOwnText) {
  tString s("MAIL dir");
  // Skipping the 5 bytes of "MAIL " gives a pointer into the middle of the held buffer, which the
  // check for the string's own pointer does not catch. It works only because the copy comes before
  // the release.
  s.assign(s.value() + 5);
  EXPECT_STREQ(s.value(), "dir");
}

TEST(String, AssignCopiesOrMakesAbsent) {
  std::string source = "one";
  tString s("before");
  s.assign(source.c_str());
  EXPECT_NE(s.value(), source.c_str());
  EXPECT_STREQ(s.value(), "one");

  // A null and an empty text both read as "", so present() is what tells them apart.
  s.assign(nullptr);
  EXPECT_FALSE(s.present());
  EXPECT_STREQ(s.value(), "");

  s.assign("");
  EXPECT_TRUE(s.present());
  EXPECT_STREQ(s.value(), "");
}

TEST(String, ConstructionCopies) {
  char source[] = "abc";
  tString s(source);
  source[0] = 'X';
  EXPECT_STREQ(s.value(), "abc");
}

// tPath derives from tString and is destroyed through it.
static_assert(std::has_virtual_destructor_v<tString>);

// Views rather than C strings, so that a case can hold a NUL byte inside its text.
struct tFoldCase {
  std::string_view a;
  std::string_view b;
  int sign;  // of compareFolded(a, b)
};

TEST(Folding, CompareAndEqualIgnoringAsciiCase) {
  const std::vector<tFoldCase> cases = {
      {"MAIL", "mail", 0},
      {"abc", "abd", -1},
      {"ab", "a", 1},
      {"", "", 0},
      {"", "a", -1},
      {"Z", "[", 1},       // z (0x7A) sorts after [ (0x5B) once folded
      {"_", "A", -1},      // _ (0x5F) sorts before a (0x61)
      {"\x80", "a", 1},    // bytes compare unsigned
      {"\xC0", "\xE0", -1},  // only ASCII letters fold
      // A NUL inside a text (a stored name may hold one) sorts after the
      // end of a shorter one, so the order stays consistent.
      {"ab", std::string_view("ab\0", 3), -1},
      {std::string_view("ab\0", 3), std::string_view("ab\0c", 4), -1},
  };
  for (const tFoldCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.a)) + " vs " + testing::PrintToString(std::string(c.b)));
    int forward = compareFolded(c.a, c.b);
    int backward = compareFolded(c.b, c.a);
    // Reduced to -1, 0 or 1, as only the sign matters here: "" against "a" returns -97, which
    // counts as -1.
    EXPECT_EQ((forward > 0) - (forward < 0), c.sign);
    // Swapping the arguments must turn the sign round; a sort given an order without this property
    // has undefined behavior.
    EXPECT_EQ((backward > 0) - (backward < 0), -c.sign);
    EXPECT_EQ(equalsIgnoringCase(c.a, c.b), c.sign == 0);
  }
}

// The equality is taken eight bytes at a time where the bytes agree as they
// stand: texts of every length up to a few such blocks, alike but for a
// change of case or of byte at any place, must give the answer of a fold of
// every byte.
TEST(Folding, EqualityAgreesWithAFoldOfEveryByte) {
  // The plain reference answer: equal lengths, then each pair of bytes compared after folding.
  auto foldedEqual = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (foldAscii(a[i]) != foldAscii(b[i])) return false;
    }
    return true;
  };
  // Each letter beside the bytes just outside the letters' ranges.
  const std::string alphabet = "aAzZ@[`{09.:/\x80\xC1\xE1";
  // A fixed seed gives the same texts in each run, so a failure can be repeated.
  std::mt19937 random(5);
  // Lengths up to 26 cover no block, one, two and three blocks of eight, with every possible
  // remainder of 0 to 7 bytes.
  for (std::size_t length = 0; length <= 26; ++length) {
    for (int round = 0; round < 300; ++round) {
      std::string a;
      for (std::size_t i = 0; i < length; ++i) a += alphabet[random() % alphabet.size()];
      std::string b = a;
      // Up to two changes, so equal and differing pairs both occur. Both may fall on the same
      // place, and a change may put back the same byte, which is why the expected answer is worked
      // out and not assumed.
      for (std::size_t changes = random() % 3; changes > 0 && length > 0; --changes) {
        char& c = b[random() % length];
        // Flipping 0x20 turns "a" into "A", which must stay equal, but also "@" into "`", "[" into
        // "{" and 0xC1 into 0xE1, which must not.
        c = random() % 2 == 0 ? alphabet[random() % alphabet.size()] : static_cast<char>(c ^ 0x20);
      }
      SCOPED_TRACE(testing::PrintToString(a) + " vs " + testing::PrintToString(b));
      ASSERT_EQ(equalsIgnoringCase(a, b), foldedEqual(a, b));
      ASSERT_EQ(equalsIgnoringCase(b, a), foldedEqual(a, b));
    }
  }
}

}  // namespace
