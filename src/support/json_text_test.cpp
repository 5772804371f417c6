/*
 * Compares appendJsonString with the exact literal expected for each byte text, from plain
 * addresses to NUL and broken UTF-8.
 */
#include "support/json_text.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonTextTest, EscapesEverythingButPrintableAscii) {
  struct tCase {
    std::string bytes;
    std::string json;
  };
  const tCase cases[] = {
      {"2:5020/52", "\"2:5020/52\""},
      {"", "\"\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("\x01\x1F\x7F", 3), "\"\\u0001\\u001f\\u007f\""},
      {std::string("\0x", 2), "\"\\u0000x\""},
      // Bytes of a broken UTF-8 sequence and of code page 866 alike.
      {"\xC3\x28\xFF\x80", "\"\\u00c3(\\u00ff\\u0080\""},
      {"</script>", "\"</script>\""},
  };
  for (const tCase& c : cases) {
    // Starting from a non-empty string shows that the literal is appended and the earlier text
    // kept.
    std::string out = "x";
    appendJsonString(out, c.bytes);
    EXPECT_EQ(out, "x" + c.json);
  }
}

}  // namespace
