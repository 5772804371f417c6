#include "netmail/time_stamps.h"

#include <algorithm>
#include <array>
#include <climits>
#include <optional>

#include "platform/platform.h"
#include "routes/route_node.h"
#include "support/format.h"
#include "support/text.h"
#include "support/text_scan.h"

namespace {

constexpr std::uint32_t secondsPerDay = 86400;

constexpr std::array<std::string_view, 12> monthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// A month word longer than this would not fit the 12-byte field the date
// text was made for; it names no month.
constexpr std::size_t maxMonthWord = 11;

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

// "%d %s %d %d:%d:%d"; none unless all six fields are read.
std::optional<tDateFields> scanDate(std::string_view text) {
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
int monthIndex(std::string_view word) {
  if (word.size() > maxMonthWord) return 12;
  for (std::size_t i = 0; i < monthNames.size(); ++i) {
    if (equalsIgnoringCase(word, monthNames[i])) return static_cast<int>(i);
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

std::string viaTimeStamp() {
  if (platform::environmentValue("TZ")) {
    platform::tCalendarTime now = platform::universalTime(platform::currentSeconds());
    return formatText("@%d%02d%02d.%02d%02d%02d.UTC", now.year, now.month, now.day, now.hour, now.minute,
                      now.second);
  }
  platform::tCalendarTime now = platform::localNow();
  return formatText("@%d%02d%02d.%02d%02d%02d", now.year, now.month, now.day, now.hour, now.minute, now.second);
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
  constexpr std::int64_t day1970 = 2440587;
  std::int64_t days = std::int64_t{dayNumber(time->year, time->month, time->day)} - day1970;
  std::int64_t seconds = days * secondsPerDay + std::int64_t{time->hour} * 3600 + std::int64_t{time->minute} * 60 +
                         time->second - std::int64_t{offsetMinutes} * 60;
  return wrapSeconds(seconds);
}

std::optional<int> utcOffsetMinutes(std::string_view text) {
  constexpr std::string_view kludge = "\x01TZUTC:";
  for (std::size_t at = text.find(kludge); at != std::string_view::npos; at = text.find(kludge, at + 1)) {
    if (at != 0 && text[at - 1] != '\r' && text[at - 1] != '\n') continue;
    std::string_view rest = text.substr(at + kludge.size());
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    int sign = 1;
    if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) {
      sign = rest[0] == '-' ? -1 : 1;
      rest.remove_prefix(1);
    }
    std::string_view digits = rest.substr(0, std::min(rest.find_first_of(" \r\n"), rest.size()));
    // HHMM, the hours' leading zero sometimes left out.
    if (digits.size() != 3 && digits.size() != 4) return std::nullopt;
    std::optional<int> hours = digitsValue(digits.substr(0, digits.size() - 2));
    std::optional<int> minutes = digitsValue(digits.substr(digits.size() - 2));
    if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
    return sign * (*hours * 60 + *minutes);
  }
  return std::nullopt;
}

namespace {

// What follows the origin and the date: the transit time in the long or the
// short form, the total in hexadecimal and the line end.
std::string formatTransitTail(std::uint32_t total) {
  const std::uint32_t days = total / secondsPerDay;
  const std::uint32_t rest = total % secondsPerDay;
  // Every number printed with %d is small: days stay below 49711, and the
  // short form's total below one day.
  const int hours = static_cast<int>(rest / 3600);
  const int minutes = static_cast<int>(rest % 3600 / 60);
  const int seconds = static_cast<int>(rest % 60);
  if (days != 0) {
    return formatText(" - (%2d d %2d:%02d:%02d) [%08X]\n", static_cast<int>(days), hours, minutes, seconds,
                      static_cast<unsigned>(total));
  }
  return formatText(" - %10d s (     %2d:%02d:%02d) [%08X]\n", static_cast<int>(total), hours, minutes, seconds,
                    static_cast<unsigned>(total));
}

}  // namespace

std::string formatTransitLine(std::string_view originText, std::string_view dateText, std::uint32_t total) {
  const std::string origin(originText);
  const std::string date(dateText);
  return formatText("%-15s %25s", origin.c_str(), date.c_str()) + formatTransitTail(total);
}

bool logTransit(const std::string& statisticsPath, std::string_view dateText, tAddress& origin,
                std::optional<int> offsetMinutes) {
  platform::tFile log;
  bool written = log.open(statisticsPath, "at");
  int error = written ? 0 : platform::lastErrorNumber();
  if (written) {
    const std::int32_t sent = offsetMinutes ? parseMsgDate(dateText, *offsetMinutes) : parseMsgDate(dateText);
    // Unsigned on purpose: a message dated in the future shows as a very
    // long transit instead of a negative one.
    const auto total = static_cast<std::uint32_t>(platform::currentSeconds() - sent);
    const char* originText = origin.format();
    const std::string line = formatTransitLine(originText != nullptr ? originText : "", dateText, total);
    // A line that does not fit is cut off again, so the log never holds a
    // fragment that the next line would run into.
    std::optional<std::uint64_t> before = log.size();
    written = before.has_value() && log.write(line) && log.flush();
    if (!written) {
      error = platform::lastErrorNumber();
      if (before) log.truncate(*before);
    }
    if (int closed = log.close(); closed != 0 && written) {
      written = false;
      error = closed;
    }
  }
  if (!written) {
    platform::printError(formatText("Can not write statistics log [%s]: %s\n", statisticsPath.c_str(),
                                    platform::errorText(error).c_str()));
  }
  return written;
}
