#pragma once
// tLiteralSearch: finds a fixed byte string in texts by looking for the one
// byte of it least likely to occur there (by how often bytes occur in
// message texts and Via lines), so that a search mostly runs through
// memchr without stopping.

#include <cstddef>
#include <string>
#include <string_view>

class tLiteralSearch {
 public:
  explicit tLiteralSearch(std::string_view literal);

  std::string_view literal() const { return literal_; }

  // The first place at or after from where the literal stands whole in
  // text, npos when there is none; the same answer as
  // std::string_view::find(literal, from).
  std::size_t find(std::string_view text, std::size_t from = 0) const;

 private:
  std::string literal_;
  // The byte looked for, and its offset in the literal.
  std::size_t rareOffset_ = 0;
  char rareByte_ = 0;
};
