#pragma once
// Whether a message text holds this system's Via line: "\x01Via ", the own
// address, a blank, at least one byte that ends no line, a blank and
// "Tarnwick", whatever the stamp and version between them.

#include <string>
#include <string_view>

#include "support/regexp.h"

class tOwnViaFinder {
 public:
  // ownVia is the pattern compiled from ownAddress; it is consulted only
  // when the address holds bytes the pattern treats as operators.
  tOwnViaFinder(std::string_view ownAddress, const tRegExp& ownVia);

  bool holdsOwnViaLine(std::string_view text) const;
  // The same, where firstVia is the place of the first "\x01Via" of text
  // (npos when it holds none): the line is not looked for before it.
  bool holdsOwnViaLine(std::string_view text, std::size_t firstVia) const;
  // The stamp of the first line as this system writes it ("\x01Via ", the
  // address, a blank, the stamp, " Tarnwick"), from firstVia on; empty when
  // there is none.
  std::string_view stampOfOwnLine(std::string_view text, std::size_t firstVia) const;

 private:
  std::string opening_;
  bool literal_;
  const tRegExp& ownVia_;
};

// The same answer, found by the pattern alone, line by line.
bool holdsOwnViaLineByPattern(std::string_view text, const tRegExp& ownVia);
