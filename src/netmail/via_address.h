#pragma once
// The address of one Via line, by the address patterns of netmail_scan.h:
// zone:net/node (with or without a point) and a domain-style name.

#include <cstddef>
#include <cstring>
#include <string_view>

#include "support/regexp.h"
#include "support/text.h"

// The longest match of the point pattern (zone:net/node.point), or of the
// node pattern (zone:net/node), at its first match position in line, or an
// empty text when there is none.
std::string_view pointAddress(std::string_view line);
std::string_view nodeAddress(std::string_view line);

// pointAddress(line) when it is not empty (isPoint then true), otherwise
// nodeAddress(line), in one pass over the line.
std::string_view pointOrNodeAddress(std::string_view line, bool& isPoint);
// pointOrNodeAddress(line, isPoint) for a line whose first node address,
// node, has its colon at colon and no point after it.
std::string_view pointOrNodeAddressAfter(std::string_view line, std::size_t colon, std::string_view node,
                                         bool& isPoint);

// Where the run of ASCII digits from at ends, at end at the latest. While
// eight bytes remain they are looked at without a test for the end: the
// numbers of an address mostly end within them.
inline const char* digitRunEnd(const char* at, const char* end) {
  constexpr std::ptrdiff_t unbounded = 8;
  while (end - at >= unbounded) {
    for (std::ptrdiff_t i = 0; i < unbounded; ++i) {
      if (!isAsciiDigit(at[i])) return at + i;
    }
    at += unbounded;
  }
  while (at != end && isAsciiDigit(*at)) ++at;
  return at;
}

// pointOrNodeAddress(line, isPoint) for a line none of whose bytes before
// from (at most its size) is a digit or a colon, as a Via line's opening.
// An address at from, its usual place, is read there in one walk, in the
// caller: this runs for every Via line of every message. Only a node
// address without a point has the rest of the line searched, for a point
// address, and only when a colon follows.
inline std::string_view pointOrNodeAddressFrom(std::string_view line, std::size_t from, bool& isPoint) {
  // No byte before from is a digit or a colon, so the line's first colon
  // is the one that ends the run of digits at from, when one does, and the
  // first node address is the one read from there.
  const char* const end = line.data() + line.size();
  const char* const start = line.data() + from;
  const char* at = start;
  auto digits = [&at, end] {
    const char* const first = at;
    at = digitRunEnd(at, end);
    return at != first;
  };
  auto next = [&at, end](char separator) {
    if (at == end || *at != separator) return false;
    ++at;
    return true;
  };
  if (!digits() || !next(':')) return pointOrNodeAddress(line, isPoint);
  const char* const colon = at - 1;
  if (!digits() || !next('/') || !digits()) return pointOrNodeAddress(line, isPoint);
  const char* const nodeEnd = at;
  isPoint = next('.') && digits();
  if (isPoint) return {start, static_cast<std::size_t>(at - start)};
  const std::string_view node(start, static_cast<std::size_t>(nodeEnd - start));
  if (std::memchr(nodeEnd, ':', static_cast<std::size_t>(end - nodeEnd)) == nullptr) return node;
  return pointOrNodeAddressAfter(line, static_cast<std::size_t>(colon - line.data()), node, isPoint);
}

// The domain-style name from the first match of the domain pattern on, as
// far as its bytes can belong to a name; empty when there is none.
std::string_view domainAddress(std::string_view line);

// The same answers from a search of the whole line with the compiled
// pattern: slower, and kept to check the ones above against.
std::string_view addressByPattern(const tRegExp& pattern, std::string_view line);
std::string_view domainAddressByPattern(const tRegExp& pattern, std::string_view line);
