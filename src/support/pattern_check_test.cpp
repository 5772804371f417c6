#include "support/pattern_check.h"

#include <gtest/gtest.h>

namespace {

TEST(PatternCheckTest, BackReferencesOutsideBracketsAreFound) {
  struct tCase {
    const char* pattern;
    bool refused;
  };
  const tCase cases[] = {
      {"(a*)*\\1b", true},
      {"(x)\\9", true},
      {"[[:alpha:]]+\\2", true},
      {"abc\\\\\\1", true},  // an escaped backslash, then a back-reference
      {"Tosser|Mailer", false},
      {"\\0", false},        // no such back-reference: the library's own error
      {"a\\\\1", false},     // an escaped backslash followed by a plain "1"
      {"[\\1]", false},      // inside brackets a backslash is a member
      {"[]\\1]", false},     // "]" first is a member, not the end
      {"[^]\\1]", false},
      {"[[:digit:]\\1]x", false},
      {"2:5020/[0-9]+\\.", false},
      {"trailing\\", false},
  };
  for (const tCase& c : cases) {
    EXPECT_EQ(holdsBackReference(c.pattern), c.refused) << c.pattern;
  }
}

}  // namespace
