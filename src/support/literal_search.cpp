#include "support/literal_search.h"

#include <cstring>

#include "support/text.h"

namespace {

// How common a byte is in message texts and Via lines, higher for more
// common: address bytes first, then the letters every Via line holds
// ("Via", "UTC"), then lower-case letters in the order of their frequency
// in English, then 0x01, then the other upper-case letters; every other
// byte is rare.
int commonness(char c) {
  constexpr std::string_view lowerByFrequency = "zqjxkvbpygfwmucldrhsnioate";
  if (isAsciiDigit(c) || c == ' ' || c == '.' || c == ':' || c == '/' || c == '@') return 300;
  if (c == 'V' || c == 'i' || c == 'a' || c == 'U' || c == 'T' || c == 'C') return 200;
  if (const std::size_t rank = lowerByFrequency.find(c); rank != std::string_view::npos) {
    return 100 + static_cast<int>(rank);
  }
  // Each kludge line opens with 0x01: commoner than any one upper-case
  // letter.
  if (c == '\x01') return 60;
  if (c >= 'A' && c <= 'Z') return 50;
  return 0;
}

}  // namespace

tLiteralSearch::tLiteralSearch(std::string_view literal) : literal_(literal) {
  int rarest = 0;
  for (std::size_t i = 0; i < literal_.size(); ++i) {
    const int score = commonness(literal_[i]);
    if (i == 0 || score < rarest) {
      rarest = score;
      rareOffset_ = i;
    }
  }
  if (!literal_.empty()) rareByte_ = literal_[rareOffset_];
  const std::size_t length = literal_.size();
  if (length - 4 <= 4) {
    head_ = wordAt<std::uint32_t>(literal_.data());
    tail_ = wordAt<std::uint32_t>(literal_.data() + length - 4);
  } else if (length - 9 <= 7) {
    head_ = wordAt<std::uint64_t>(literal_.data());
    tail_ = wordAt<std::uint64_t>(literal_.data() + length - 8);
  }
}

std::size_t tLiteralSearch::findFrom(std::string_view text, std::size_t start) const {
  const std::size_t length = literal_.size();
  const std::size_t lastStart = text.size() - length;
  const char* const data = text.data();
  while (start <= lastStart) {
    const std::size_t looked = start + rareOffset_;
    const void* found = std::memchr(data + looked, rareByte_, lastStart + rareOffset_ + 1 - looked);
    if (found == nullptr) return std::string_view::npos;
    start = static_cast<std::size_t>(static_cast<const char*>(found) - data) - rareOffset_;
    if (standsAt(data + start)) return start;
    ++start;
  }
  return std::string_view::npos;
}
