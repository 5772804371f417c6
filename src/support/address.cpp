#include "support/address.h"


#include "support/format.h"
#include "support/text.h"

namespace {

// The width of each scan field: 40 bytes hold 39 digits.
constexpr std::size_t maxDigits = 39;

// Reads one run of 1 to 39 digits at pos; false when there is none.
bool readNumber(std::string_view text, std::size_t& pos, std::uint16_t& value) {
  std::size_t start = pos;
  unsigned long number = 0;
  while (pos < text.size() && pos - start < maxDigits && isAsciiDigit(text[pos])) {
    number = (number * 10 + static_cast<unsigned long>(text[pos] - '0')) % 65536;
    ++pos;
  }
  value = static_cast<std::uint16_t>(number);
  return pos > start;
}

bool readSeparator(std::string_view text, std::size_t& pos, char separator) {
  if (pos < text.size() && text[pos] == separator) {
    ++pos;
    return true;
  }
  return false;
}

}  // namespace

void tAddress::clear() {
  text_.clear();
  zone = net = node = point = 0;
}

void tAddress::parse(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && isScanSpace(text[pos])) ++pos;

  std::uint16_t numbers[4] = {0, 0, 0, 0};
  const char separators[3] = {':', '/', '.'};
  int read = 0;
  while (read < 4) {
    if (read > 0 && !readSeparator(text, pos, separators[read - 1])) break;
    if (!readNumber(text, pos, numbers[read])) break;
    ++read;
  }
  if (read < 3) {
    zone = net = node = point = 0;
    return;
  }
  zone = numbers[0];
  net = numbers[1];
  node = numbers[2];
  point = read == 4 ? numbers[3] : 0;
}

// Written straight into the caller's room: the statistics log and the path
// reader write an address for every message.
char* tAddress::putText(char* out) const {
  out = putDecimal(out, zone);
  *out++ = ':';
  out = putDecimal(out, net);
  *out++ = '/';
  out = putDecimal(out, node);
  if (point != 0) {
    *out++ = '.';
    out = putDecimal(out, point);
  }
  return out;
}

const char* tAddress::format() {
  char text[longestText];
  const char* const end = putText(text);
  // The text is given room for the longest form at once, so every later
  // format writes into the same place.
  if (text_.capacity() < longestText) text_.reserve(longestText);
  text_.assign(text, static_cast<std::size_t>(end - text));
  return text_.c_str();
}

int compareAddresses(const tAddress& a, const tAddress& b) {
  const std::uint16_t left[4] = {a.zone, a.net, a.node, a.point};
  const std::uint16_t right[4] = {b.zone, b.net, b.node, b.point};
  for (int i = 0; i < 4; ++i) {
    if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
  }
  return 0;
}
