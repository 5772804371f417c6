#include "netmail/time_stamps.h"

#include <algorithm>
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
#include "support/shown_bytes.h"
#include "support/text.h"
#include "support/text_scan.h"

namespace {

constexpr std::uint32_t secondsPerDay = 86400;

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
bool scanUsualDate(std::string_view text, tDateFields& fields) {
  constexpr std::size_t size = 19;
  if (text.size() < size || (text.size() > size && isAsciiDigit(text[size]))) return false;
  const bool separated = text[2] == ' ' && !isScanSpace(text[3]) && !isScanSpace(text[4]) && !isScanSpace(text[5]) &&
                         text[6] == ' ' && text[9] == ' ' && text[10] == ' ' && text[13] == ':' && text[16] == ':';
  if (!separated) return false;
  // The value of the two digits at at; -1 unless both are digits.
  const auto twoDigits = [text](std::size_t at) {
    const unsigned tens = static_cast<unsigned char>(text[at]) - unsigned{'0'};
    const unsigned ones = static_cast<unsigned char>(text[at + 1]) - unsigned{'0'};
    return tens < 10 && ones < 10 ? static_cast<int>(tens * 10 + ones) : -1;
  };
  fields.day = twoDigits(0);
  fields.month = text.substr(3, 3);
  fields.year = twoDigits(7);
  fields.hour = twoDigits(11);
  fields.minute = twoDigits(14);
  fields.second = twoDigits(17);
  return (fields.day | fields.year | fields.hour | fields.minute | fields.second) >= 0;
}

// "%d %s %d %d:%d:%d"; false unless all six fields are read.
bool scanDate(std::string_view text, tDateFields& fields) {
  if (scanUsualDate(text, fields)) return true;
  tTextScanner scan(text);
  if (!readField(scan, fields.day)) return false;
  scan.skipSpace();
  if (!scan.word(fields.month)) return false;
  scan.skipSpace();
  if (!readField(scan, fields.year)) return false;
  scan.skipSpace();
  if (!readField(scan, fields.hour) || !scan.literal(':')) return false;
  if (!readField(scan, fields.minute) || !scan.literal(':')) return false;
  return readField(scan, fields.second);
}

// The three letters of a month name in one number, in either letter case.
constexpr std::uint32_t monthKey(char a, char b, char c) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(foldAscii(a))) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(foldAscii(b))) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(foldAscii(c))) << 16;
}

// 0 for January; 12, one past December, for a word that names no month.
// Every name has three letters, so a longer word (also one that would not
// fit the 12-byte field the date text was made for) names none.
int monthIndex(std::string_view word) {
  if (word.size() != 3) return 12;
  switch (monthKey(word[0], word[1], word[2])) {
    case monthKey('J', 'a', 'n'): return 0;
    case monthKey('F', 'e', 'b'): return 1;
    case monthKey('M', 'a', 'r'): return 2;
    case monthKey('A', 'p', 'r'): return 3;
    case monthKey('M', 'a', 'y'): return 4;
    case monthKey('J', 'u', 'n'): return 5;
    case monthKey('J', 'u', 'l'): return 6;
    case monthKey('A', 'u', 'g'): return 7;
    case monthKey('S', 'e', 'p'): return 8;
    case monthKey('O', 'c', 't'): return 9;
    case monthKey('N', 'o', 'v'): return 10;
    case monthKey('D', 'e', 'c'): return 11;
    default: return 12;
  }
}

// The calendar fields of a date text; false unless all six were read and
// the year can be held.
bool calendarOf(std::string_view text, platform::tCalendarTime& time) {
  tDateFields fields;
  if (!scanDate(text, fields)) return false;

  // Two-digit years below 80 are this century's; the year then counts from
  // 1900, so a four-digit year lands far in the future.
  std::int64_t yearsSince1900 = fields.year < 80 ? std::int64_t{fields.year} + 100 : fields.year;
  std::int64_t fullYear = yearsSince1900 + 1900;
  if (fullYear > INT_MAX) return false;

  time.year = static_cast<int>(fullYear);
  // A word that names no month gives 13, which the conversion carries into
  // January of the next year.
  time.month = monthIndex(fields.month) + 1;
  time.day = fields.day;
  time.hour = fields.hour;
  time.minute = fields.minute;
  time.second = fields.second;
  return true;
}

// The result is a 32-bit count of seconds. Past 2038 it wraps, and the
// transit total, taken modulo 2^32, still comes out right.
std::int32_t wrapSeconds(std::int64_t seconds) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds)));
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

std::optional<platform::tCalendarTime> msgDateFields(std::string_view text) {
  platform::tCalendarTime time;
  if (!calendarOf(text, time)) return std::nullopt;
  return time;
}

std::int32_t parseMsgDate(std::string_view text) {
  platform::tCalendarTime time;
  if (!calendarOf(text, time)) return -1;
  std::optional<std::int64_t> seconds = platform::localSeconds(time);
  if (!seconds) return -1;
  return wrapSeconds(*seconds);
}

std::int32_t parseMsgDate(std::string_view text, int offsetMinutes) {
  platform::tCalendarTime time;
  if (!calendarOf(text, time)) return -1;
  // Day numbers count days linearly, so out-of-range days and month 13 carry
  // over as the local conversion carries them.
  std::int64_t days = std::int64_t{dayNumber(time.year, time.month, time.day)} - dayNumberOf1970;
  std::int64_t seconds = days * secondsPerDay + std::int64_t{time.hour} * 3600 + std::int64_t{time.minute} * 60 +
                         time.second - std::int64_t{offsetMinutes} * 60;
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
  const std::string_view rest = kludge.substr(utcOffsetKludge.size());
  const char* at = rest.data();
  const char* const end = at + rest.size();
  while (at != end && *at == ' ') ++at;
  const bool west = at != end && *at == '-';
  if (at != end && (*at == '-' || *at == '+')) ++at;
  // HHMM, the hours' leading zero sometimes left out, up to a blank or the
  // end of the line. A digit ends no run, so the run is a time exactly
  // when its three or four digits end it; only a short run can be one, so
  // no more is looked at.
  std::size_t length = 0;
  while (length < 5 && at + length != end && isAsciiDigit(at[length])) ++length;
  if ((length != 3 && length != 4) ||
      (at + length != end && at[length] != ' ' && at[length] != '\r' && at[length] != '\n')) {
    return std::nullopt;
  }
  const auto digit = [at](std::size_t i) { return at[i] - '0'; };
  const int hours = length == 4 ? digit(0) * 10 + digit(1) : digit(0);
  const int minutes = digit(length - 2) * 10 + digit(length - 1);
  if (hours > 23 || minutes > 59) return std::nullopt;
  return west ? -(hours * 60 + minutes) : hours * 60 + minutes;
}

namespace {

constexpr std::size_t originWidth = 15;
constexpr std::size_t dateWidth = 25;

// The most bytes the line of these fields takes.
std::size_t lineRoom(std::size_t originSize, std::size_t dateSize) {
  return std::max(originSize, originWidth) + 1 + std::max(dateSize, dateWidth) + longestTransitTail + 1;
}

// The date text is the sender's: a control byte in it (a line break, an
// escape) is written as "?", so that a message gives one line of the log
// and no terminal controls.
char* putDateText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  char* const end = out + text.size();
  mendOnOneLine(out, end);
  return end;
}

// "%-15s %25s", the tail and the line end, written at out, which has the
// room lineRoom gives; where the line ends. The origin is already at out,
// originSize bytes of it.
inline char* putLineAfterOrigin(char* out, std::size_t originSize, std::string_view dateText, std::uint32_t total) {
  out += originSize;
  // The origin's padding, the blank between the fields and the date's
  // padding are one run of blanks.
  const std::size_t blanks =
      originWidth - std::min(originSize, originWidth) + 1 + dateWidth - std::min(dateText.size(), dateWidth);
  std::memset(out, ' ', blanks);
  out = putDateText(out + blanks, dateText);
  out = putTransitTail(out, total);
  *out++ = '\n';
  return out;
}

std::uint32_t transitTotal(std::string_view dateText, std::optional<int> offsetMinutes) {
  const std::int32_t written = offsetMinutes ? parseMsgDate(dateText, *offsetMinutes) : parseMsgDate(dateText);
  // Unsigned on purpose: a message dated in the future shows as a very long
  // transit instead of a negative one.
  return static_cast<std::uint32_t>(platform::currentSeconds() - written);
}

}  // namespace

std::string formatTransitLine(std::string_view originText, std::string_view dateText, std::uint32_t total) {
  std::string line;
  appendTransitLine(line, originText, dateText, total);
  return line;
}

void appendTransitLine(std::string& line, std::string_view originText, std::string_view dateText,
                       std::uint32_t total) {
  const std::size_t start = line.size();
  line.resize(start + lineRoom(originText.size(), dateText.size()));
  char* const out = line.data() + start;
  std::memcpy(out, originText.data(), originText.size());
  const char* const end = putLineAfterOrigin(out, originText.size(), dateText, total);
  line.resize(static_cast<std::size_t>(end - line.data()));
}

std::size_t transitLineRoom(std::string_view dateText) { return lineRoom(tAddress::longestText, dateText.size()); }

char* putTransitLine(char* out, std::string_view dateText, const tAddress& origin, std::optional<int> offsetMinutes) {
  const std::uint32_t total = transitTotal(dateText, offsetMinutes);
  const char* const originEnd = origin.putText(out);
  return putLineAfterOrigin(out, static_cast<std::size_t>(originEnd - out), dateText, total);
}

std::string transitLine(std::string_view dateText, tAddress& origin, std::optional<int> offsetMinutes) {
  std::string line(transitLineRoom(dateText), ' ');
  line.resize(static_cast<std::size_t>(putTransitLine(line.data(), dateText, origin, offsetMinutes) - line.data()));
  return line;
}

bool logTransit(const std::string& statisticsPath, std::string_view dateText, tAddress& origin,
                std::optional<int> offsetMinutes) {
  if (tTransitLog(statisticsPath).log(dateText, origin, offsetMinutes)) return true;
  reportTransitLogFailure(statisticsPath);
  return false;
}
