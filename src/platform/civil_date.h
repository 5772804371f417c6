#pragma once
// Civil (proleptic Gregorian) dates counted in days since 1970-01-01: the
// one conversion of the whole program, for the clocks here and for showing
// day numbers and message dates as ISO dates above. Every value of the
// 64-bit range a caller can give is handled without overflow.

#include <cstdint>

namespace platform {

struct tCivilDate {
  std::int64_t year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;
};

// Far beyond any date a message or a database can mean: days are clamped
// to this many either side of 1970, which keeps the arithmetic inside 64
// bits.
inline constexpr std::int64_t civilDayLimit = std::int64_t{1} << 40;

// value / divisor rounded towards minus infinity.
constexpr std::int64_t floorDivide(std::int64_t value, std::int64_t divisor) {
  std::int64_t quotient = value / divisor;
  if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) --quotient;
  return quotient;
}

// Days since 1970-01-01 of a date; months outside 1 to 12 carry into the
// neighbouring years, days outside the month into the neighbouring months.
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day);
tCivilDate civilFromDays(std::int64_t days);

}  // namespace platform
