#include "support/pattern_check.h"

namespace {

// The end of a bracket expression that opens at start ("[" already seen at
// start - 1): a "]" right after the opening (or after "^") is a member, and
// "[:", "[." and "[=" open classes that run to their own closing pair.
std::size_t bracketEnd(std::string_view pattern, std::size_t start) {
  std::size_t pos = start;
  if (pos < pattern.size() && pattern[pos] == '^') ++pos;
  if (pos < pattern.size() && pattern[pos] == ']') ++pos;
  while (pos < pattern.size() && pattern[pos] != ']') {
    if (pattern[pos] == '[' && pos + 1 < pattern.size() &&
        (pattern[pos + 1] == ':' || pattern[pos + 1] == '.' || pattern[pos + 1] == '=')) {
      const char closing[] = {pattern[pos + 1], ']', '\0'};
      std::size_t end = pattern.find(closing, pos + 2);
      if (end == std::string_view::npos) return pattern.size();
      pos = end + 2;
      continue;
    }
    ++pos;
  }
  return pos;
}

}  // namespace

bool holdsBackReference(std::string_view pattern) {
  for (std::size_t pos = 0; pos < pattern.size(); ++pos) {
    if (pattern[pos] == '\\') {
      if (pos + 1 < pattern.size() && pattern[pos + 1] >= '1' && pattern[pos + 1] <= '9') return true;
      ++pos;  // the escaped byte is taken literally
    } else if (pattern[pos] == '[') {
      pos = bracketEnd(pattern, pos + 1);
    }
  }
  return false;
}
