// The clocks on POSIX: the C library's conversions, with local times of
// message dates worked out from the zone's offset where it is plain.

#include <climits>
#include <ctime>

#include "platform/clock.h"
#include "platform/platform_rules.h"

namespace platform {

tCalendarTime localNow() { return localTime(static_cast<std::int64_t>(std::time(nullptr))); }

tCalendarTime localTime(std::int64_t seconds) {
  std::time_t when = static_cast<std::time_t>(seconds);
  std::tm fields{};
  localtime_r(&when, &fields);
  return fromTm(fields);
}

std::int64_t currentSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::int64_t steadyMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

tCalendarTime universalTime(std::int64_t seconds) {
  std::time_t when = static_cast<std::time_t>(seconds);
  std::tm fields{};
  gmtime_r(&when, &fields);
  return fromTm(fields);
}

namespace {

std::int64_t universalOfFields(const std::tm& fields) {
  return daysFromCivil(std::int64_t{fields.tm_year} + 1900, fields.tm_mon + 1, fields.tm_mday) * 86400 +
         fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
}

long offsetAt(std::time_t when) {
  std::tm fields{};
  localtime_r(&when, &fields);
  return fields.tm_gmtoff;
}

// mktime reads the status of the zone file on every call, a system call for
// every message date. Away from any change of the zone's offset, local time
// is universal time minus one fixed offset, which localtime_r (reading the
// zone once) gives; such a result is checked by converting it back. Times
// with unusual fields or near a change are left to mktime.
std::optional<std::int64_t> plainLocalSeconds(const tCalendarTime& time) {
  if (time.year < 1971 || time.year > 9999 || time.month < 1 || time.month > 13 || time.day < 1 ||
      time.day > 31 || time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59 ||
      time.second < 0 || time.second > 59) {
    return std::nullopt;
  }
  const int year = time.month == 13 ? time.year + 1 : time.year;
  const int month = time.month == 13 ? 1 : time.month;
  const std::int64_t universal =
      daysFromCivil(year, month, time.day) * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
  const auto guess = static_cast<std::time_t>(universal - offsetAt(static_cast<std::time_t>(universal)));
  constexpr std::time_t margin = 2 * 86400;
  const long offset = offsetAt(guess);
  if (offsetAt(guess - margin) != offset || offsetAt(guess + margin) != offset) return std::nullopt;
  const auto seconds = static_cast<std::time_t>(universal - offset);
  std::tm fields{};
  localtime_r(&seconds, &fields);
  if (universalOfFields(fields) != universal) return std::nullopt;
  return static_cast<std::int64_t>(seconds);
}

}  // namespace

std::optional<std::int64_t> localSeconds(const tCalendarTime& time) {
  if (std::optional<std::int64_t> plain = plainLocalSeconds(time)) return plain;
  // Fields come from parsed message dates; a year or month at the very end
  // of the int range cannot be shifted into the calendar's own fields.
  if (time.year < INT_MIN + 1900 || time.month == INT_MIN) return std::nullopt;
  std::tm fields = toTm(time);
  // mktime leaves tm_wday alone when it fails; -1 is also a valid result.
  fields.tm_wday = -1;
  tzset();
  std::time_t seconds = mktime(&fields);
  if (seconds == static_cast<std::time_t>(-1) && fields.tm_wday == -1) return std::nullopt;
  return static_cast<std::int64_t>(seconds);
}

std::int64_t currentNanoseconds() {
  timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace platform
