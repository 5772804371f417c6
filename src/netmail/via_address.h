#pragma once
// The address of one Via line, by the address patterns of netmail_scan.h:
// zone:net/node (with or without a point) and a domain-style name.

#include <cstddef>
#include <cstring>
#include <string_view>

#include "support/byte_scan.h"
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

// pointOrNodeAddress(line, isPoint) for the line that opens text (up to
// its first carriage return, or all of text), with the line's size in
// lineSize, when none of the text's first from bytes (at most its size) is
// a digit, a colon or a carriage return, as a Via line's opening. The
// address at from, its usual place, is read in place in one walk, in the
// caller (this runs for every Via line of every message), before the
// line's end is known: the bytes it takes end no line. No byte before from
// is a colon, so the line's first colon is the one that ends the run of
// digits at from, when one does, and the first node address is the one
// read there. Only a node address without a point has the rest of the line
// searched for a point address, and only when a colon follows: one scan
// finds the line's end or a colon, whichever comes first.
inline std::string_view pointOrNodeAddressOfLine(std::string_view text, std::size_t from, bool& isPoint,
                                                 std::size_t& lineSize) {
  const char* const textEnd = text.data() + text.size();
  const char* const start = text.data() + from;
  const char* at = start;
  // No byte before at ends the line.
  auto endLineFrom = [&](const char* stretch) {
    const void* lineEnd = std::memchr(stretch, '\r', static_cast<std::size_t>(textEnd - stretch));
    lineSize = static_cast<std::size_t>((lineEnd != nullptr ? static_cast<const char*>(lineEnd) : textEnd) - text.data());
    return text.substr(0, lineSize);
  };
  auto digits = [&at, textEnd] {
    const char* const first = at;
    at = digitRunEnd(at, textEnd);
    return at != first;
  };
  auto next = [&at, textEnd](char separator) {
    if (at == textEnd || *at != separator) return false;
    ++at;
    return true;
  };
  if (!digits() || !next(':')) return pointOrNodeAddress(endLineFrom(at), isPoint);
  const char* const colon = at - 1;
  if (!digits() || !next('/') || !digits()) return pointOrNodeAddress(endLineFrom(at), isPoint);
  const char* const nodeEnd = at;
  isPoint = next('.') && digits();
  if (isPoint) {
    endLineFrom(at);
    return {start, static_cast<std::size_t>(at - start)};
  }
  const std::string_view node(start, static_cast<std::size_t>(nodeEnd - start));
  const char* const stop = findEitherByte(nodeEnd, textEnd, '\r', ':');
  if (stop == textEnd || *stop == '\r') {
    lineSize = static_cast<std::size_t>(stop - text.data());
    return node;
  }
  return pointOrNodeAddressAfter(endLineFrom(stop), static_cast<std::size_t>(colon - text.data()), node, isPoint);
}

// The domain-style name from the first match of the domain pattern on, as
// far as its bytes can belong to a name; empty when there is none.
std::string_view domainAddress(std::string_view line);

// The same answers from a search of the whole line with the compiled
// pattern: slower, and kept to check the ones above against.
std::string_view addressByPattern(const tRegExp& pattern, std::string_view line);
std::string_view domainAddressByPattern(const tRegExp& pattern, std::string_view line);
