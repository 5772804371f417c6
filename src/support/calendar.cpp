#include "support/calendar.h"

#include "support/format.h"

namespace {

constexpr std::int32_t dayNumberOf1970 = 2440587;
constexpr std::int64_t secondsPerDay = 86400;
// Far beyond any date a message or a database can mean; clamping keeps the
// arithmetic below inside 64 bits.
constexpr std::int64_t dayLimit = std::int64_t{1} << 40;

std::int64_t floorDiv(std::int64_t value, std::int64_t divisor) {
  std::int64_t quotient = value / divisor;
  if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) --quotient;
  return quotient;
}

std::int64_t clampDays(std::int64_t days) { return days < -dayLimit ? -dayLimit : days > dayLimit ? dayLimit : days; }

std::string formatDate(const tCivilDate& date) {
  return formatText("%04lld-%02d-%02d", static_cast<long long>(date.year), date.month, date.day);
}

}  // namespace

// The era-based conversion: 400-year eras of 146097 days starting on
// 1 March, so the leap day is the last day of the year.
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
  year = year < -(dayLimit / 366) ? -(dayLimit / 366) : year > dayLimit / 366 ? dayLimit / 366 : year;
  month = month < -(dayLimit / 31) ? -(dayLimit / 31) : month > dayLimit / 31 ? dayLimit / 31 : month;
  day = clampDays(day);
  year += floorDiv(month - 1, 12);
  month = month - 12 * floorDiv(month - 1, 12);
  std::int64_t y = month <= 2 ? year - 1 : year;
  std::int64_t era = floorDiv(y, 400);
  std::int64_t yearOfEra = y - era * 400;
  std::int64_t monthFromMarch = month > 2 ? month - 3 : month + 9;
  std::int64_t dayOfYear = (153 * monthFromMarch + 2) / 5;
  std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468 + (day - 1);
}

tCivilDate civilFromDays(std::int64_t days) {
  std::int64_t z = clampDays(days) + 719468;
  std::int64_t era = floorDiv(z, 146097);
  std::int64_t dayOfEra = z - era * 146097;
  std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  tCivilDate date;
  date.day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  date.month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  date.year = yearOfEra + era * 400 + (date.month <= 2 ? 1 : 0);
  return date;
}

std::string isoDateOfDayNumber(std::int32_t dayNumber) {
  return formatDate(civilFromDays(std::int64_t{dayNumber} - dayNumberOf1970));
}

std::string isoDateTime(std::int64_t seconds) {
  const std::int64_t secondLimit = dayLimit * secondsPerDay;
  seconds = seconds < -secondLimit ? -secondLimit : seconds > secondLimit ? secondLimit : seconds;
  std::int64_t days = floorDiv(seconds, secondsPerDay);
  std::int64_t rest = seconds - days * secondsPerDay;
  return formatDate(civilFromDays(days)) + formatText(" %02d:%02d:%02d", static_cast<int>(rest / 3600),
                                                      static_cast<int>(rest % 3600 / 60), static_cast<int>(rest % 60));
}
