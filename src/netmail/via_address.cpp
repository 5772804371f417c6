#include "netmail/via_address.h"

#include "support/text.h"

namespace {

constexpr bool isDomainByte(char c) { return isAsciiAlnum(c) || c == '.' || c == '@'; }

// The pattern's list "[\.|@]": a backslash is no escape inside a list.
constexpr bool isDomainJoint(char c) { return c == '.' || c == '|' || c == '@' || c == '\\'; }

std::size_t digitRunEnd(std::string_view line, std::size_t from) {
  while (from < line.size() && isAsciiDigit(line[from])) ++from;
  return from;
}

// Whether the digits ending at runEnd go on as "digits:digits/digits"
// and, for a point address, ".digits": what a match of the pattern that
// begins with those digits needs.
bool opensNodeAddress(std::string_view line, std::size_t runEnd, bool withPoint) {
  if (runEnd >= line.size() || line[runEnd] != ':') return false;
  std::size_t net = digitRunEnd(line, runEnd + 1);
  if (net == runEnd + 1 || net >= line.size() || line[net] != '/') return false;
  std::size_t node = digitRunEnd(line, net + 1);
  if (node == net + 1) return false;
  return !withPoint || (node + 1 < line.size() && line[node] == '.' && isAsciiDigit(line[node + 1]));
}

bool opensDomainName(std::string_view line, std::size_t runEnd, bool) {
  return runEnd < line.size() && isDomainJoint(line[runEnd]);
}

struct tRunMatch {
  std::size_t position = 0;
  std::int32_t length = -1;
};

// Each address pattern begins with a run of one class of bytes (digits, or
// letters and digits) followed by a byte of another (":", or one of the
// domain joints), so a match that begins inside such a run begins at the
// run's first byte too, the first match of the line stands at the first
// byte of a run, and only a run followed by what the pattern needs there
// can hold one. Trying only those runs finds what a search of the whole
// line finds; the library's search would follow a run to its end from every
// byte of it, which makes a line of digits cost the square of its length (a
// 64 MiB message of such lines, minutes), and it would be tried on runs that
// cannot match (the dates and versions of every Via line).
tRunMatch firstMatchAtRunStart(const tRegExp& pattern, std::string_view line, bool (*inRun)(char),
                               bool (*opensMatch)(std::string_view, std::size_t, bool), bool withPoint) {
  std::size_t p = 0;
  while (p < line.size()) {
    if (!inRun(line[p])) {
      ++p;
      continue;
    }
    std::size_t end = p + 1;
    while (end < line.size() && inRun(line[end])) ++end;
    if (opensMatch(line, end, withPoint)) {
      const std::int32_t length = pattern.match(line, static_cast<std::int32_t>(p));
      if (length >= 0) return {p, length};
    }
    p = end;
  }
  return {};
}

std::string_view addressAt(std::string_view line, const tRunMatch& found) {
  if (found.length <= 0) return {};
  return line.substr(found.position, static_cast<std::size_t>(found.length));
}

}  // namespace

std::string_view pointAddress(const tRegExp& pattern, std::string_view line) {
  return addressAt(line, firstMatchAtRunStart(pattern, line, isAsciiDigit, opensNodeAddress, true));
}

std::string_view nodeAddress(const tRegExp& pattern, std::string_view line) {
  return addressAt(line, firstMatchAtRunStart(pattern, line, isAsciiDigit, opensNodeAddress, false));
}

// A domain-style name runs from the match position as long as the bytes
// can belong to one; the pattern only says where it starts.
std::string_view domainAddress(const tRegExp& pattern, std::string_view line) {
  const tRunMatch found = firstMatchAtRunStart(pattern, line, isAsciiAlnum, opensDomainName, false);
  if (found.length < 0) return {};
  std::size_t end = found.position;
  while (end < line.size() && isDomainByte(line[end])) ++end;
  return line.substr(found.position, end - found.position);
}
