#include "netmail/time_stamps.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <optional>

#include "netmail/msg_reader.h"
#include "netmail/transit_line.h"
#include "netmail/transit_log.h"
#include "platform/platform.h"
#include "routes/route_node.h"
#include "support/calendar.h"
#include "support/format.h"
#include "support/literal_search.h"
#include "support/text.h"
#include "support/text_scan.h"

namespace {

constexpr std::uint32_t secondsPerDay = 86400;

constexpr std::array<std::string_view, 12> monthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "%d" into an int: a number beyond the range of int is no number a date
// field can hold, and the field is not read.
bool readField(tTextScanner& scan, int& field) {
  tScannedNumber number;
  if (!scan.number(number) || !number.exact) return false;
  field = *number.exact;
  return true;
}

struct tDateFields {
  int day = 0;
  std::string_view month;
  int year = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// "DD Mmm YY  HH:MM:SS", the form nearly every header holds, read without
// the scanner; none for any other text, even one the scanner reads. Each
// field ends where the scanner would end it: at a blank or a colon, and
// no digit follows the seconds.
std::optional<tDateFields> scanUsualDate(std::string_view text) {
  constexpr std::size_t size = 19;
  if (text.size() < size || (text.size() > size && isAsciiDigit(text[size]))) return std::nullopt;
  const auto digits = [text](std::size_t at) { return isAsciiDigit(text[at]) && isAsciiDigit(text[at + 1]); };
  const bool usual = digits(0) && text[2] == ' ' && !isScanSpace(text[3]) && !isScanSpace(text[4]) &&
                     !isScanSpace(text[5]) && text[6] == ' ' && digits(7) && text[9] == ' ' && text[10] == ' ' &&
                     digits(11) && text[13] == ':' && digits(14) && text[16] == ':' && digits(17);
  if (!usual) return std::nullopt;
  const auto twoDigits = [text](std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
  tDateFields fields;
  fields.day = twoDigits(0);
  fields.month = text.substr(3, 3);
  fields.year = twoDigits(7);
  fields.hour = twoDigits(11);
  fields.minute = twoDigits(14);
  fields.second = twoDigits(17);
  return fields;
}

// "%d %s %d %d:%d:%d"; none unless all six fields are read.
std::optional<tDateFields> scanDate(std::string_view text) {
  if (std::optional<tDateFields> usual = scanUsualDate(text)) return usual;
  tTextScanner scan(text);
  tDateFields fields;
  if (!readField(scan, fields.day)) return std::nullopt;
  scan.skipSpace();
  if (!scan.word(fields.month)) return std::nullopt;
  scan.skipSpace();
  if (!readField(scan, fields.year)) return std::nullopt;
  scan.skipSpace();
  if (!readField(scan, fields.hour) || !scan.literal(':')) return std::nullopt;
  if (!readField(scan, fields.minute) || !scan.literal(':')) return std::nullopt;
  if (!readField(scan, fields.second)) return std::nullopt;
  return fields;
}

// 0 for January; 12, one past December, for a word that names no month.
// Every name has three letters, so a longer word (also one that would not
// fit the 12-byte field the date text was made for) names none.
int monthIndex(std::string_view word) {
  if (word.size() != 3) return 12;
  const auto key = [](char a, char b, char c) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(foldAscii(a))) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(foldAscii(b))) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(foldAscii(c))) << 16;
  };
  static constexpr auto names = [key] {
    std::array<std::uint32_t, monthNames.size()> keys{};
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = key(monthNames[i][0], monthNames[i][1], monthNames[i][2]);
    return keys;
  }();
  const std::uint32_t wordKey = key(word[0], word[1], word[2]);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == wordKey) return static_cast<int>(i);
  }
  return 12;
}

// The calendar fields of a date text; none unless all six were read and
// the year can be held.
std::optional<platform::tCalendarTime> calendarOf(std::string_view text) {
  std::optional<tDateFields> fields = scanDate(text);
  if (!fields) return std::nullopt;

  // Two-digit years below 80 are this century's; the year then counts from
  // 1900, so a four-digit year lands far in the future.
  std::int64_t yearsSince1900 = fields->year < 80 ? std::int64_t{fields->year} + 100 : fields->year;
  std::int64_t fullYear = yearsSince1900 + 1900;
  if (fullYear > INT_MAX) return std::nullopt;

  platform::tCalendarTime time;
  time.year = static_cast<int>(fullYear);
  // A word that names no month gives 13, which the conversion carries into
  // January of the next year.
  time.month = monthIndex(fields->month) + 1;
  time.day = fields->day;
  time.hour = fields->hour;
  time.minute = fields->minute;
  time.second = fields->second;
  return time;
}

// The result is a 32-bit count of seconds. Past 2038 it wraps, and the
// transit total, taken modulo 2^32, still comes out right.
std::int32_t wrapSeconds(std::int64_t seconds) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds)));
}

// The value of a text of decimal digits only.
std::optional<int> digitsValue(std::string_view text) {
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

namespace {

std::string formatViaStamp(const platform::tCalendarTime& time, bool universal) {
  return formatText(universal ? "@%d%02d%02d.%02d%02d%02d.UTC" : "@%d%02d%02d.%02d%02d%02d", time.year, time.month,
                    time.day, time.hour, time.minute, time.second);
}

}  // namespace

bool isViaTimeStamp(std::string_view text) {
  if (text.size() != 16 && !(text.size() == 20 && text.substr(16) == ".UTC")) return false;
  if (text[0] != '@' || text[9] != '.') return false;
  for (const std::size_t at : {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15}) {
    if (!isAsciiDigit(text[at])) return false;
  }
  return true;
}

std::string viaTimeStamp() {
  if (platform::environmentValue("TZ")) return formatViaStamp(platform::universalTime(platform::currentSeconds()), true);
  return formatViaStamp(platform::localNow(), false);
}

tViaClock::tViaClock() : universal_(platform::environmentValue("TZ").has_value()) {}

const std::string& tViaClock::stamp() {
  const std::int64_t now = platform::currentSeconds();
  if (text_.empty() || now != second_) {
    second_ = now;
    text_ = formatViaStamp(universal_ ? platform::universalTime(now) : platform::localTime(now), universal_);
  }
  return text_;
}

std::optional<platform::tCalendarTime> msgDateFields(std::string_view text) { return calendarOf(text); }

std::int32_t parseMsgDate(std::string_view text) {
  std::optional<platform::tCalendarTime> time = calendarOf(text);
  if (!time) return -1;
  std::optional<std::int64_t> seconds = platform::localSeconds(*time);
  if (!seconds) return -1;
  return wrapSeconds(*seconds);
}

std::int32_t parseMsgDate(std::string_view text, int offsetMinutes) {
  std::optional<platform::tCalendarTime> time = calendarOf(text);
  if (!time) return -1;
  // Day numbers count days linearly, so out-of-range days and month 13 carry
  // over as the local conversion carries them.
  std::int64_t days = std::int64_t{dayNumber(time->year, time->month, time->day)} - dayNumberOf1970;
  std::int64_t seconds = days * secondsPerDay + std::int64_t{time->hour} * 3600 + std::int64_t{time->minute} * 60 +
                         time->second - std::int64_t{offsetMinutes} * 60;
  return wrapSeconds(seconds);
}

std::optional<int> utcOffsetMinutes(std::string_view text) {
  // Found by its "Z", which few texts hold, instead of stopping at the 0x01
  // of every kludge before it.
  static const tLiteralSearch search(utcOffsetKludge);
  for (std::size_t at = search.find(text); at != std::string_view::npos; at = search.find(text, at + 1)) {
    if (at == 0 || text[at - 1] == '\r' || text[at - 1] == '\n') return utcOffsetOfKludge(text.substr(at));
  }
  return std::nullopt;
}

std::optional<int> utcOffsetOfKludge(std::string_view kludge) {
  std::string_view rest = kludge.substr(utcOffsetKludge.size());
  std::size_t first = 0;
  while (first < rest.size() && rest[first] == ' ') ++first;
  rest.remove_prefix(first);
  int sign = 1;
  if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) {
    sign = rest[0] == '-' ? -1 : 1;
    rest.remove_prefix(1);
  }
  // Up to a blank or the end of the line; only a short run can be a
  // time, so no more is looked at.
  std::size_t length = 0;
  while (length < rest.size() && length < 5 && rest[length] != ' ' && rest[length] != '\r' && rest[length] != '\n') {
    ++length;
  }
  std::string_view digits = rest.substr(0, length);
  // HHMM, the hours' leading zero sometimes left out.
  if (digits.size() != 3 && digits.size() != 4) return std::nullopt;
  std::optional<int> hours = digitsValue(digits.substr(0, digits.size() - 2));
  std::optional<int> minutes = digitsValue(digits.substr(digits.size() - 2));
  if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  return sign * (*hours * 60 + *minutes);
}

namespace {

// The date text is the sender's: a control byte in it (a line break, an
// escape) is written as "?", so that a message gives one line of the log
// and no terminal controls.
void copyDateText(char* out, std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    *out++ = byte < 0x20 || byte == 0x7F ? '?' : c;
  }
}

}  // namespace

std::string formatTransitLine(std::string_view originText, std::string_view dateText, std::uint32_t total) {
  std::string line;
  line.reserve(originText.size() + dateText.size() + 64);
  appendTransitLine(line, originText, dateText, total);
  return line;
}

// "%-15s %25s" and the tail, written into the line's own room: the line
// grows once, already blank where the fields leave room.
void appendTransitLine(std::string& line, std::string_view originText, std::string_view dateText,
                       std::uint32_t total) {
  const tTransitTail tailText(total);
  const std::string_view tail = tailText.view();
  const std::size_t originWidth = std::max<std::size_t>(originText.size(), 15);
  const std::size_t dateWidth = std::max<std::size_t>(dateText.size(), 25);
  const std::size_t start = line.size();
  line.resize(start + originWidth + 1 + dateWidth + tail.size() + 1, ' ');
  char* out = line.data() + start;
  std::memcpy(out, originText.data(), originText.size());
  out += originWidth + 1 + dateWidth - dateText.size();
  copyDateText(out, dateText);
  out += dateText.size();
  std::memcpy(out, tail.data(), tail.size());
  out[tail.size()] = '\n';
}

std::string transitLine(std::string_view dateText, tAddress& origin, std::optional<int> offsetMinutes) {
  std::string line;
  appendTransitLine(line, dateText, origin, offsetMinutes);
  return line;
}

void appendTransitLine(std::string& line, std::string_view dateText, tAddress& origin,
                       std::optional<int> offsetMinutes) {
  const std::int32_t written = offsetMinutes ? parseMsgDate(dateText, *offsetMinutes) : parseMsgDate(dateText);
  // Unsigned on purpose: a message dated in the future shows as a very long
  // transit instead of a negative one.
  const auto total = static_cast<std::uint32_t>(platform::currentSeconds() - written);
  const char* originText = origin.format();
  appendTransitLine(line, originText != nullptr ? originText : "", dateText, total);
}

bool logTransit(const std::string& statisticsPath, std::string_view dateText, tAddress& origin,
                std::optional<int> offsetMinutes) {
  if (tTransitLog(statisticsPath).log(dateText, origin, offsetMinutes)) return true;
  reportTransitLogFailure(statisticsPath);
  return false;
}
