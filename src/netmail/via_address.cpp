#include "netmail/via_address.h"

#include <cstring>

#include "support/text.h"

namespace {

constexpr bool isDomainByte(char c) { return isAsciiAlnum(c) || c == '.' || c == '@'; }

// The pattern's list "[\.|@]": a backslash is no escape inside a list.
constexpr bool isDomainJoint(char c) { return c == '.' || c == '|' || c == '@' || c == '\\'; }

std::size_t digitRunEnd(std::string_view line, std::size_t from) {
  return static_cast<std::size_t>(::digitRunEnd(line.data() + from, line.data() + line.size()) - line.data());
}

// Where the match of "digits:digits/digits" ends when it begins with the
// digits that end at runEnd; npos when none begins there. Each part is a
// run of digits ended by a byte no digit matches, so the longest match
// takes every part whole.
inline std::size_t nodeAddressEnd(std::string_view line, std::size_t runEnd) {
  constexpr std::size_t none = std::string_view::npos;
  if (runEnd >= line.size() || line[runEnd] != ':') return none;
  std::size_t net = digitRunEnd(line, runEnd + 1);
  if (net == runEnd + 1 || net >= line.size() || line[net] != '/') return none;
  std::size_t node = digitRunEnd(line, net + 1);
  if (node == net + 1) return none;
  return node;
}

// Where the point address whose node address ends at nodeEnd ends: the
// node address, then ".digits"; npos when it goes on with no point.
std::size_t pointAddressEnd(std::string_view line, std::size_t nodeEnd) {
  if (nodeEnd + 1 >= line.size() || line[nodeEnd] != '.' || !isAsciiDigit(line[nodeEnd + 1])) {
    return std::string_view::npos;
  }
  return digitRunEnd(line, nodeEnd + 1);
}

// Whether "[[:alnum:]]+[\.|@][[:alnum:]]+\.[[:alnum:]]+" matches from the
// first byte of the run of letters and digits that ends at runEnd: a joint,
// then a run ended by a dot, then a letter or digit.
std::size_t domainNameEnd(std::string_view line, std::size_t runEnd) {
  constexpr std::size_t none = std::string_view::npos;
  if (runEnd >= line.size() || !isDomainJoint(line[runEnd])) return none;
  std::size_t second = runEnd + 1;
  while (second < line.size() && isAsciiAlnum(line[second])) ++second;
  if (second == runEnd + 1 || second + 1 >= line.size() || line[second] != '.' || !isAsciiAlnum(line[second + 1])) {
    return none;
  }
  std::size_t third = second + 1;
  while (third < line.size() && isAsciiAlnum(line[third])) ++third;
  return third;
}

struct tRunMatch {
  std::size_t position = 0;
  std::size_t end = 0;
  bool found = false;
};

// Each address pattern begins with a run of one class of bytes (digits, or
// letters and digits) followed by a byte of another (":", or one of the
// domain joints), so a match that begins inside such a run begins at the
// run's first byte too, and the first match of the line stands at the first
// byte of a run. The rest of each pattern is fixed runs and joints, so
// whether and where a match from there ends is read off the bytes: no
// expression is run, and every byte is looked at a bounded number of times
// (the library would follow a run to its end from every byte of it, which
// makes a line of digits cost the square of its length).
tRunMatch firstMatchAtRunStart(std::string_view line, bool (*inRun)(char),
                               std::size_t (*matchEnd)(std::string_view, std::size_t)) {
  std::size_t p = 0;
  while (p < line.size()) {
    if (!inRun(line[p])) {
      ++p;
      continue;
    }
    std::size_t end = p + 1;
    while (end < line.size() && inRun(line[end])) ++end;
    if (const std::size_t matched = matchEnd(line, end); matched != std::string_view::npos) {
      return {p, matched, true};
    }
    p = end;
  }
  return {};
}

// The node and point patterns: every match has a colon right after its
// first run of digits, and a run followed by anything else begins none. So
// only the run just before each colon can begin a match, and the search
// goes from colon to colon (a Via line holds one or two), stepping back
// over the digits before each, instead of looking at every run of the
// line. Runs lie between colons, so each byte is stepped over once.
// found(start, end) is called with each node address so found, first to
// last, until it returns true.
// The search may begin at a floor after the line's first bytes when no
// match can begin before it.
template <class Found>
void forEachNodeMatch(std::string_view line, Found found, std::size_t floor = 0) {
  while (floor < line.size()) {
    const void* at = std::memchr(line.data() + floor, ':', line.size() - floor);
    if (at == nullptr) return;
    const auto colon = static_cast<std::size_t>(static_cast<const char*>(at) - line.data());
    std::size_t start = colon;
    while (start > floor && isAsciiDigit(line[start - 1])) --start;
    if (start < colon) {
      const std::size_t end = nodeAddressEnd(line, colon);
      if (end != std::string_view::npos && found(start, end)) return;
    }
    floor = colon + 1;
  }
}

// Every point address is a node address followed by ".digits": the first
// is the first node address that goes on with a point.
tRunMatch firstNodeMatch(std::string_view line, bool withPoint, std::size_t floor = 0) {
  tRunMatch first;
  forEachNodeMatch(
      line,
      [&](std::size_t start, std::size_t end) {
        if (withPoint) end = pointAddressEnd(line, end);
        if (end == std::string_view::npos) return false;
        first = {start, end, true};
        return true;
      },
      floor);
  return first;
}

// A domain-style name runs from the match position as long as the bytes
// can belong to one; the pattern only says where it starts.
std::string_view domainNameFrom(std::string_view line, std::size_t position) {
  std::size_t end = position;
  while (end < line.size() && isDomainByte(line[end])) ++end;
  return line.substr(position, end - position);
}

}  // namespace

std::string_view pointAddress(std::string_view line) {
  const tRunMatch found = firstNodeMatch(line, true);
  return found.found ? line.substr(found.position, found.end - found.position) : std::string_view();
}

std::string_view nodeAddress(std::string_view line) {
  const tRunMatch found = firstNodeMatch(line, false);
  return found.found ? line.substr(found.position, found.end - found.position) : std::string_view();
}

std::string_view pointOrNodeAddress(std::string_view line, bool& isPoint) {
  // One walk finds the first node address and the first point address
  // both, since a point address begins at a node address.
  tRunMatch node;
  tRunMatch point;
  forEachNodeMatch(line, [&](std::size_t start, std::size_t end) {
    if (!node.found) node = {start, end, true};
    if (const std::size_t pointEnd = pointAddressEnd(line, end); pointEnd != std::string_view::npos) {
      point = {start, pointEnd, true};
      return true;
    }
    return false;
  });
  isPoint = point.found;
  const tRunMatch& found = point.found ? point : node;
  return found.found ? line.substr(found.position, found.end - found.position) : std::string_view();
}

std::string_view pointOrNodeAddressAfter(std::string_view line, std::size_t colon, std::string_view node,
                                         bool& isPoint) {
  // The search of the whole line goes on from that colon.
  const tRunMatch point = firstNodeMatch(line, true, colon + 1);
  isPoint = point.found;
  return point.found ? line.substr(point.position, point.end - point.position) : node;
}

std::string_view domainAddress(std::string_view line) {
  const tRunMatch found = firstMatchAtRunStart(line, isAsciiAlnum, domainNameEnd);
  return found.found ? domainNameFrom(line, found.position) : std::string_view();
}

std::string_view addressByPattern(const tRegExp& pattern, std::string_view line) {
  const std::int32_t position = pattern.search(line);
  if (position < 0) return {};
  const std::int32_t length = pattern.match(line, position);
  if (length <= 0) return {};
  return line.substr(static_cast<std::size_t>(position), static_cast<std::size_t>(length));
}

std::string_view domainAddressByPattern(const tRegExp& pattern, std::string_view line) {
  const std::int32_t position = pattern.search(line);
  return position < 0 ? std::string_view() : domainNameFrom(line, static_cast<std::size_t>(position));
}
