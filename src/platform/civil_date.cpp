/*
 * Both directions count days from 1 March of year 0 and split them into 400-year eras, limiting
 * their input first so that no later step can overflow.
 */
#include "platform/civil_date.h"

namespace platform {

namespace {

std::int64_t clampDays(std::int64_t days) {
  return days < -civilDayLimit ? -civilDayLimit : days > civilDayLimit ? civilDayLimit : days;
}

}  // namespace

// The era-based conversion: 400-year eras of 146097 days starting on
// 1 March, so the leap day is the last day of the year.
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
  year = year < -(civilDayLimit / 366) ? -(civilDayLimit / 366) : year > civilDayLimit / 366 ? civilDayLimit / 366 : year;
  month = month < -(civilDayLimit / 31) ? -(civilDayLimit / 31) : month > civilDayLimit / 31 ? civilDayLimit / 31 : month;
  day = clampDays(day);
  // Must come before month is reduced: month 13 gives year + 1 and month 1, month 0 gives year - 1
  // and month 12.
  year += floorDivide(month - 1, 12);
  month = month - 12 * floorDivide(month - 1, 12);
  std::int64_t y = month <= 2 ? year - 1 : year;
  std::int64_t era = floorDivide(y, 400);
  std::int64_t yearOfEra = y - era * 400;
  std::int64_t monthFromMarch = month > 2 ? month - 3 : month + 9;
  // Days before the month, counted from March: 1 (April) gives 155 / 5 = 31, 2 (May) gives 308 / 5
  // = 61.
  std::int64_t dayOfYear = (153 * monthFromMarch + 2) / 5;
  std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468 + (day - 1);
}

tCivilDate civilFromDays(std::int64_t days) {
  std::int64_t z = clampDays(days) + 719468;
  std::int64_t era = floorDivide(z, 146097);
  std::int64_t dayOfEra = z - era * 146097;
  // Takes out the leap days before dividing; otherwise day 1460, a 29 February, would give year 4
  // instead of 3.
  std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  tCivilDate date;
  date.day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  date.month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  // January and February end the March-based year, so their civil year is one later.
  date.year = yearOfEra + era * 400 + (date.month <= 2 ? 1 : 0);
  return date;
}

}  // namespace platform
