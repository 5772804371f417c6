#pragma once
// Civil (proleptic Gregorian) dates counted in days since 1970-01-01, for
// showing day numbers and message dates as ISO dates. Every value of the
// 64-bit range a caller can give is handled without overflow.

#include <cstdint>
#include <string>

struct tCivilDate {
  std::int64_t year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;
};

// Days since 1970-01-01 of a date; months outside 1 to 12 carry into the
// neighbouring years, days outside the month into the neighbouring months.
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day);
tCivilDate civilFromDays(std::int64_t days);

// "YYYY-MM-DD" of a route tree day number (2440587 is 1970-01-01).
std::string isoDateOfDayNumber(std::int32_t dayNumber);
// "YYYY-MM-DD HH:MM:SS" of a count of seconds since 1970-01-01 00:00 of the
// same clock (no time zone is applied).
std::string isoDateTime(std::int64_t seconds);
