#pragma once
// tRegExp: a regular expression compiled through the GNU C library's GNU
// regex interface. The pattern "*" alone is not compiled: it stands for an
// expression that every text matches wholly.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/literal_search.h"

struct re_pattern_buffer;
struct re_registers;

// The egrep syntax every pattern of the program is compiled with: character
// classes, context-independent anchors and operators, "[^...]" never
// matching a newline, newline as alternation, bare "(" ")" and "|".
// Intervals are off, so "{" and "}" are ordinary characters.
inline constexpr unsigned long egrepSyntax = 43292;  // 0xA91C

// Whether a text holds no byte that the egrep syntax may take as an
// operator, so that as a pattern it matches exactly its own bytes. Braces
// count as operators too, to stay on the safe side.
bool isLiteralPattern(std::string_view text);

// The text exception of construction: "Invalid pattern" for a null pattern,
// otherwise the library's own error text.
class tRegExpError {
 public:
  explicit tRegExpError(std::string text) : text_(std::move(text)) {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

class tRegExp {
 public:
  tRegExp(const char* pattern, unsigned long syntax = egrepSyntax);
  ~tRegExp();
  tRegExp(const tRegExp&) = delete;
  tRegExp& operator=(const tRegExp&) = delete;

  bool matchesEverything() const { return mode_ == 1; }
  // The search of a pattern that matches exactly its own bytes (see
  // isLiteralPattern), null for any other.
  const tLiteralSearch* literalSearch() const { return literal_ ? &*literal_ : nullptr; }

  // Position of the first match beginning between start and start + range
  // (a negative range means the whole text), -1 when none, -2 when the
  // library fails. The match-all expression matches at start.
  std::int32_t search(std::string_view text, std::int32_t start = 0, std::int32_t range = -1) const;

  // Length of the longest match beginning exactly at start, -1 when none,
  // -2 when the library fails. The match-all expression takes the rest of
  // the text.
  std::int32_t match(std::string_view text, std::int32_t start = 0) const;

  // True when the expression matches the text from its first byte to its last.
  bool matchWhole(std::string_view text) const;

 private:
  struct tBufferDeleter {
    void operator()(re_pattern_buffer* buffer) const;
  };
  struct tRegistersDeleter {
    void operator()(re_registers* registers) const;
  };

  // 0: compiled pattern; 1: the match-all expression; 2: a literal, found
  // without the library.
  std::int32_t mode_ = 0;
  std::optional<tLiteralSearch> literal_;
  std::unique_ptr<re_pattern_buffer, tBufferDeleter> buffer_;
  std::unique_ptr<re_registers, tRegistersDeleter> registers_;
};
