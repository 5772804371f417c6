#pragma once
// Byte-text helpers: copyText, tString and the ASCII-only comparisons used
// for addresses, keywords and names. No character set is assumed.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ascii_case.h"

// A copy of text in new memory (free it with delete[]), or null when text is
// null or the memory cannot be had.
char* copyText(const char* text);

// The same as an owned copy of any byte run; the copy ends with a NUL.
std::unique_ptr<char[]> ownedCopy(std::string_view text);

// The whitespace of the trimming operations: blank, tab, line feed and
// carriage return. Vertical tab and form feed are not whitespace here.
constexpr bool isTrimSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isAsciiAlnum(char c) {
  return isAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The white space a formatted scan skips: these four and vertical tab and
// form feed.
constexpr bool isScanSpace(char c) { return isTrimSpace(c) || c == '\v' || c == '\f'; }

// ASCII A to Z taken as a to z, every other byte unchanged; and texts equal
// when their lengths agree and their bytes agree so folded. The platform's
// file and variable names fold the same way.
using platform::equalsIgnoringCase;
using platform::foldAscii;
using platform::sameBytes;
using platform::sameWordsEnd;

// A copy of text with every byte through foldAscii: the key under which
// names that differ only in letter case are one system.
std::string foldedText(std::string_view text);

// Difference of the first pair of folded bytes that differ (as unsigned
// values), 0 when both end together; a shorter text that is a prefix of the
// other sorts first.
int compareFolded(std::string_view a, std::string_view b);

// An owning string that may be absent (which differs from empty) and is
// edited in place. Reading it through value() sees absent as empty.
class tString {
 public:
  explicit tString(const char* text = nullptr);
  virtual ~tString();
  tString(const tString&) = delete;
  tString& operator=(const tString&) = delete;

  const char* value() const;
  bool present() const { return text_ != nullptr; }

  tString& assign(const char* text);
  tString& append(const char* text);
  tString& eraseFront(std::int32_t count);
  tString& trimLeft();
  tString& trimRight();
  // trimRight, trimLeft, then every tab left inside becomes a blank.
  tString& normalize();

 protected:
  std::unique_ptr<char[]> text_;
};
