// Header dates and addresses: both readers, checked against the C
// library's formatted scan, which they are meant to read like.

#include <stdlib.h>

#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "netmail/time_stamps.h"
#include "support/address.h"

namespace {

// sscanf's %d is undefined on overflow, so the comparison is made only for
// texts without a NUL and without digit runs that could leave int.
bool comparable(std::string_view text, std::size_t maxDigits) {
  if (text.find('\0') != std::string_view::npos) return false;
  std::size_t run = 0;
  for (char c : text) {
    run = (c >= '0' && c <= '9') ? run + 1 : 0;
    if (run > maxDigits) return false;
  }
  return true;
}

int referenceMonth(const char* word) {
  static const char* const names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                      "jul", "aug", "sep", "oct", "nov", "dec"};
  if (std::strlen(word) > 11) return 12;
  for (int i = 0; i < 12; ++i) {
    if (strcasecmp(word, names[i]) == 0) return i;
  }
  return 12;
}

// The date through sscanf and mktime, with the same year rule.
std::int32_t referenceDate(const std::string& text) {
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  std::vector<char> month(text.size() + 1);
  if (std::sscanf(text.c_str(), "%d %s %d %d:%d:%d", &day, month.data(), &year, &hour, &minute, &second) != 6) {
    return -1;
  }
  std::int64_t fullYear = (year < 80 ? std::int64_t{year} + 100 : year) + 1900;
  if (fullYear > INT_MAX) return -1;
  std::tm fields{};
  fields.tm_year = static_cast<int>(fullYear - 1900);
  fields.tm_mon = referenceMonth(month.data());
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;
  fields.tm_wday = -1;
  std::time_t seconds = mktime(&fields);
  if (seconds == static_cast<std::time_t>(-1) && fields.tm_wday == -1) return -1;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds)));
}

std::uint16_t digitsModulo(const char* digits) {
  unsigned value = 0;
  for (; *digits != '\0'; ++digits) value = (value * 10 + static_cast<unsigned>(*digits - '0')) % 65536;
  return static_cast<std::uint16_t>(value);
}

// The address through sscanf with 39-digit fields.
tAddress referenceAddress(const std::string& text) {
  char fields[4][40] = {};
  const int read = std::sscanf(text.c_str(), " %39[0123456789]:%39[0123456789]/%39[0123456789].%39[0123456789]",
                               fields[0], fields[1], fields[2], fields[3]);
  tAddress address;
  if (read < 3) return address;
  address.zone = digitsModulo(fields[0]);
  address.net = digitsModulo(fields[1]);
  address.node = digitsModulo(fields[2]);
  address.point = read == 4 ? digitsModulo(fields[3]) : 0;
  return address;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // One fixed zone keeps runs reproducible.
  setenv("TZ", "UTC", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string text(input);

  const std::int32_t seconds = parseMsgDate(input);
  if (comparable(input, 9)) FUZZ_CHECK(seconds == referenceDate(text));

  tAddress address(input);
  if (input.find('\0') == std::string_view::npos) {
    FUZZ_CHECK(compareAddresses(address, referenceAddress(text)) == 0);
  }
  const std::string formatted = address.format();
  FUZZ_CHECK(formatted.size() < 40);
  tAddress again(formatted);
  FUZZ_CHECK(compareAddresses(address, again) == 0);
  FUZZ_CHECK(again.format() == formatted);

  // The transit line for any total and this text as date and origin.
  std::uint32_t total = 0;
  std::memcpy(&total, text.data(), std::min<std::size_t>(size, sizeof total));
  const std::string line = formatTransitLine(formatted, input.substr(0, 20), total);
  FUZZ_CHECK(!line.empty() && line.back() == '\n');
  return 0;
}
