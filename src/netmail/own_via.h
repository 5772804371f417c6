#pragma once
// Whether a message text holds this system's Via line: "\x01Via ", the own
// address, a blank, at least one byte that ends no line, a blank and
// "Tarnwick", whatever the stamp and version between them.

#include <string>
#include <string_view>

#include "support/regexp.h"

// The pattern of this system's Via line under any time stamp and version.
// The address goes in as configured: its "." matches any byte.
std::string ownViaPattern(std::string_view ownAddress);

// Formats this system's Via line: prefix, "\x01Via ", address, stamp,
// " Tarnwick ", the program's version and a carriage return.
std::string ownViaLine(std::string_view prefix, std::string_view ownAddress, std::string_view timeStamp);
// The same line appended to line.
void appendOwnViaLine(std::string& line, std::string_view prefix, std::string_view ownAddress,
                      std::string_view timeStamp);

class tOwnViaFinder {
 public:
  // ownVia is the pattern compiled from ownAddress; it is consulted only
  // when the address holds bytes the pattern treats as operators.
  tOwnViaFinder(std::string_view ownAddress, const tRegExp& ownVia);

  bool holdsOwnViaLine(std::string_view text) const;
  // The same, where firstVia is the place of the first "\x01Via" of text,
  // or of the first opening() (npos when it holds none): the line is not
  // looked for before it.
  bool holdsOwnViaLine(std::string_view text, std::size_t firstVia) const;
  // The stamp of the first line as this system writes it ("\x01Via ", the
  // address, a blank, the stamp, " Tarnwick"), from firstVia on; empty when
  // there is none.
  std::string_view stampOfOwnLine(std::string_view text, std::size_t firstVia) const;
  // "\x01Via ", the address and a blank, as the line opens; what
  // findKludgePlaces can find on its walk.
  std::string_view opening() const { return opening_; }

 private:
  std::string opening_;
  bool literal_;
  const tRegExp& ownVia_;
};

// The same answer, found by the pattern alone, line by line.
bool holdsOwnViaLineByPattern(std::string_view text, const tRegExp& ownVia);
