#include "support/byte_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Against a look at every byte, on texts of every length up to several
// blocks, read from every place of a block, with the bytes looked for
// anywhere, twice or not at all.
TEST(ByteScan, FindsWhatALookAtEveryByteFinds) {
  std::mt19937 random(41);
  const std::string alphabet = "ab\r:x\xff";
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 70, 'x');
    // Mostly bytes looked for by neither, so that hits fall anywhere.
    for (char& c : text) c = random() % 8 == 0 ? alphabet[random() % alphabet.size()] : 'x';
    const std::size_t from = text.empty() ? 0 : random() % (text.size() + 1);
    const char a = random() % 2 == 0 ? '\r' : '\xff';
    const char b = random() % 2 == 0 ? ':' : 'a';
    const char* const begin = text.data() + from;
    const char* const end = text.data() + text.size();
    const char* expected = begin;
    while (expected != end && *expected != a && *expected != b) ++expected;
    ASSERT_EQ(findEitherByte(begin, end, a, b) - text.data(), expected - text.data())
        << testing::PrintToString(text) << " from " << from;
  }
}

}  // namespace
