#include "support/regexp.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <regex.h>

// Spelled out bit by bit: this C library's own RE_SYNTAX_EGREP macro turns
// on intervals and differs from the syntax the program has always used.
static_assert(egrepSyntax == (RE_CHAR_CLASSES | RE_CONTEXT_INDEP_ANCHORS | RE_CONTEXT_INDEP_OPS |
                              RE_HAT_LISTS_NOT_NEWLINE | RE_NEWLINE_ALT | RE_NO_BK_PARENS |
                              RE_NO_BK_VBAR),
              "egrep syntax bits");

namespace {

// The library takes lengths as int; longer texts are looked at only up to
// that length.
regoff_t clampedLength(std::string_view text) {
  return text.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<regoff_t>(text.size());
}

}  // namespace

bool isLiteralPattern(std::string_view text) {
  return text.find_first_of(".[]()*+?{}|^$\\\n") == std::string_view::npos;
}

void tRegExp::tBufferDeleter::operator()(re_pattern_buffer* buffer) const {
  regfree(buffer);
  delete buffer;
}

void tRegExp::tRegistersDeleter::operator()(re_registers* registers) const {
  std::free(registers->start);
  std::free(registers->end);
  delete registers;
}

tRegExp::tRegExp(const char* pattern, unsigned long syntax) {
  if (pattern == nullptr) throw tRegExpError("Invalid pattern");
  if (std::strcmp(pattern, "*") == 0) {
    mode_ = 1;
    return;
  }
  // A pattern without operator bytes matches just its own bytes; it is
  // still compiled, so that a bad pattern fails as before.
  if (syntax == egrepSyntax && isLiteralPattern(pattern)) {
    mode_ = 2;
    literal_.emplace(pattern);
  }
  buffer_.reset(new re_pattern_buffer{});
  registers_.reset(new re_registers{});
  re_set_syntax(syntax);
  const char* error = re_compile_pattern(pattern, std::strlen(pattern), buffer_.get());
  if (error != nullptr) throw tRegExpError(error);
}

tRegExp::~tRegExp() = default;

std::int32_t tRegExp::search(std::string_view text, std::int32_t start, std::int32_t range) const {
  regoff_t length = clampedLength(text);
  if (range < 0) range = length;
  if (mode_ == 1) return (start >= 0 && start <= length) ? start : -1;
  if (mode_ == 2) {
    if (start < 0 || start > length) return -1;
    const std::size_t found =
        literal_->find(text.substr(0, static_cast<std::size_t>(length)), static_cast<std::size_t>(start));
    if (found == std::string_view::npos || found > static_cast<std::size_t>(start) + static_cast<std::size_t>(range)) {
      return -1;
    }
    return static_cast<std::int32_t>(found);
  }
  return re_search(buffer_.get(), text.data(), length, start, range, registers_.get());
}

std::int32_t tRegExp::match(std::string_view text, std::int32_t start) const {
  regoff_t length = clampedLength(text);
  if (mode_ == 1) return (start >= 0 && start <= length) ? length - start : -1;
  if (mode_ == 2) {
    if (start < 0 || start > length) return -1;
    std::string_view rest = text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length - start));
    return rest.starts_with(literal_->literal()) ? static_cast<std::int32_t>(literal_->literal().size()) : -1;
  }
  return re_match(buffer_.get(), text.data(), length, start, registers_.get());
}

bool tRegExp::matchWhole(std::string_view text) const {
  if (mode_ == 1) return true;
  regoff_t length = clampedLength(text);
  if (static_cast<std::size_t>(length) != text.size()) return false;
  if (mode_ == 2) return text == literal_->literal();
  return re_match(buffer_.get(), text.data(), length, 0, registers_.get()) == length;
}
