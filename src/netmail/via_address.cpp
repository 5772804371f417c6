#include "netmail/via_address.h"

#include "support/text.h"

namespace {

constexpr bool isDomainByte(char c) { return isAsciiAlnum(c) || c == '.' || c == '@'; }

constexpr bool isAddressOpening(char c) { return c == ':'; }
// The pattern's list "[\\.|@]": a backslash is no escape inside a list.
constexpr bool isDomainJoint(char c) { return c == '.' || c == '|' || c == '@' || c == '\\'; }

// Each address pattern begins with a run of one class of bytes (digits, or
// letters and digits) followed by a byte of another (":", or one of the
// domain joints), so a match that begins inside such a run begins at the
// run's first byte too, the first match of the line stands at the first
// byte of a run, and only a run followed by such a byte can hold one.
// Trying only those runs finds what a search of the whole line finds; the
// library's search would follow a run to its end from every byte of it,
// which makes a line of digits cost the square of its length (a 64 MiB
// message of such lines, minutes), and it is tried on runs that cannot
// match (the dates and versions of every Via line).
std::int32_t firstMatchAtRunStart(const tRegExp& pattern, std::string_view line, bool (*inRun)(char),
                                  bool (*followsRun)(char)) {
  std::size_t p = 0;
  while (p < line.size()) {
    if (!inRun(line[p])) {
      ++p;
      continue;
    }
    std::size_t end = p + 1;
    while (end < line.size() && inRun(line[end])) ++end;
    if (end < line.size() && followsRun(line[end])) {
      const auto start = static_cast<std::int32_t>(p);
      if (pattern.search(line, start, 0) == start) return start;
    }
    p = end;
  }
  return -1;
}

// The longest match of pattern at its first match position in line, or an
// empty text when there is none.
}  // namespace

std::string_view patternAddress(const tRegExp& pattern, std::string_view line) {
  std::int32_t position = firstMatchAtRunStart(pattern, line, isAsciiDigit, isAddressOpening);
  if (position < 0) return {};
  std::int32_t length = pattern.match(line, position);
  if (length <= 0) return {};
  return line.substr(static_cast<std::size_t>(position), static_cast<std::size_t>(length));
}

// A domain-style name runs from the match position as long as the bytes
// can belong to one; the pattern only says where it starts.
std::string_view domainAddress(const tRegExp& pattern, std::string_view line) {
  std::int32_t position = firstMatchAtRunStart(pattern, line, isAsciiAlnum, isDomainJoint);
  if (position < 0) return {};
  std::size_t start = static_cast<std::size_t>(position);
  std::size_t end = start;
  while (end < line.size() && isDomainByte(line[end])) ++end;
  return line.substr(start, end - start);
}
