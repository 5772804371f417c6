// The clocks on Windows. With TZ set, local time follows TZ through the
// run time; without it, the system's time-zone settings decide.

#include <climits>
#include <ctime>

#include "platform/clock.h"
#include "platform/platform_rules.h"
#include "platform/process.h"
#include "platform/system_win32.h"

namespace platform {

// Without TZ, the system's clock and time-zone settings give local time
// (GetLocalTime, TzSpecificLocalTimeToSystemTime). With TZ set, the run
// time's conversions read it (a zone name, hours west of UTC and an
// optional daylight-saving name, such as EST5EDT).

namespace {

bool zoneFromEnvironment() { return environmentValue("TZ").has_value(); }

tCalendarTime civilFromSeconds(std::int64_t seconds) {
  const std::int64_t days = floorDivide(seconds, 86400);
  const std::int64_t rest = seconds - days * 86400;
  const tCivilDate date = civilFromDays(days);
  tCalendarTime time;
  time.day = date.day;
  time.month = date.month;
  time.year = static_cast<int>(date.year);
  time.hour = static_cast<int>(rest / 3600);
  time.minute = static_cast<int>(rest / 60 % 60);
  time.second = static_cast<int>(rest % 60);
  return time;
}

tCalendarTime calendarOf(const SYSTEMTIME& local) {
  tCalendarTime time;
  time.year = local.wYear;
  time.month = local.wMonth;
  time.day = local.wDay;
  time.hour = local.wHour;
  time.minute = local.wMinute;
  time.second = local.wSecond;
  return time;
}

}  // namespace

tCalendarTime localNow() {
  if (zoneFromEnvironment()) {
    _tzset();
    __time64_t now = _time64(nullptr);
    std::tm fields{};
    if (_localtime64_s(&fields, &now) == 0) return fromTm(fields);
  }
  SYSTEMTIME local{};
  GetLocalTime(&local);
  return calendarOf(local);
}

tCalendarTime localTime(std::int64_t seconds) {
  if (zoneFromEnvironment()) {
    _tzset();
    __time64_t when = seconds;
    std::tm fields{};
    if (_localtime64_s(&fields, &when) == 0) return fromTm(fields);
  }
  const auto ticks = static_cast<std::uint64_t>((seconds + fileTimeEpochSeconds) * fileTimeTicksPerSecond);
  FILETIME universalTicks{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME universal{};
  SYSTEMTIME local{};
  // Outside what the system converts (before 1601, or with no zone
  // settings) the time is given as it is, in universal time.
  if (!FileTimeToSystemTime(&universalTicks, &universal) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) {
    return civilFromSeconds(seconds);
  }
  return calendarOf(local);
}

std::int64_t currentSeconds() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  std::int64_t ticks = static_cast<std::int64_t>(static_cast<std::uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime);
  return ticks / fileTimeTicksPerSecond - fileTimeEpochSeconds;
}

std::int64_t steadyMilliseconds() { return static_cast<std::int64_t>(GetTickCount64()); }

tCalendarTime universalTime(std::int64_t seconds) { return civilFromSeconds(seconds); }

namespace {

// The universal seconds of a local time of the years 1971 to 2370, by the
// run time's reading of TZ or by the system's time-zone settings.
std::optional<std::int64_t> zoneSeconds(const tCalendarTime& local) {
  if (zoneFromEnvironment()) {
    std::tm fields = toTm(local);
    _tzset();
    __time64_t seconds = _mktime64(&fields);
    if (seconds == -1) return std::nullopt;
    return static_cast<std::int64_t>(seconds);
  }
  SYSTEMTIME wall{};
  wall.wYear = static_cast<WORD>(local.year);
  wall.wMonth = static_cast<WORD>(local.month);
  wall.wDay = static_cast<WORD>(local.day);
  wall.wHour = static_cast<WORD>(local.hour);
  wall.wMinute = static_cast<WORD>(local.minute);
  wall.wSecond = static_cast<WORD>(local.second);
  SYSTEMTIME universal{};
  FILETIME ticks{};
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &wall, &universal) || !SystemTimeToFileTime(&universal, &ticks)) {
    return std::nullopt;
  }
  std::int64_t value =
      static_cast<std::int64_t>(static_cast<std::uint64_t>(ticks.dwHighDateTime) << 32 | ticks.dwLowDateTime);
  return value / fileTimeTicksPerSecond - fileTimeEpochSeconds;
}

}  // namespace

std::optional<std::int64_t> localSeconds(const tCalendarTime& time) {
  // Fields come from parsed message dates: out-of-range fields carry into
  // the next larger one, as the run time's mktime does, and a year that
  // the calendar fields cannot hold (counted from 1900 in an int) has no
  // seconds, as there.
  if (time.year < INT_MIN + 1900 || time.month == INT_MIN) return std::nullopt;
  std::int64_t monthIndex = static_cast<std::int64_t>(time.month) - 1;
  std::int64_t yearCarry = monthIndex >= 0 ? monthIndex / 12 : (monthIndex - 11) / 12;
  monthIndex -= yearCarry * 12;
  std::int64_t naive = (daysFromCivil(time.year + yearCarry, monthIndex + 1, 1) + time.day - 1) * 86400 +
                       static_cast<std::int64_t>(time.hour) * 3600 + static_cast<std::int64_t>(time.minute) * 60 +
                       time.second;
  // The services cover only some centuries (the run time's up to 3000, the
  // system's from 1601). The calendar and the daylight-saving rules repeat
  // every 400 years, so a time outside 1971 to 2370 is moved into them by
  // whole cycles and moved back afterwards.
  constexpr std::int64_t cycle = 146097LL * 86400;
  const std::int64_t low = daysFromCivil(1971, 1, 1) * 86400;
  std::int64_t offset = naive - low;
  std::int64_t cycles = offset >= 0 ? offset / cycle : (offset - cycle + 1) / cycle;
  tCalendarTime inWindow = civilFromSeconds(naive - cycles * cycle);
  std::int64_t fullYear = inWindow.year + cycles * 400;
  if (fullYear - 1900 > INT_MAX || fullYear - 1900 < INT_MIN) return std::nullopt;
  std::optional<std::int64_t> seconds = zoneSeconds(inWindow);
  if (!seconds) return std::nullopt;
  return *seconds + cycles * cycle;
}

std::int64_t currentNanoseconds() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  return nanosecondsOf(now);
}

}  // namespace platform
