/*
 * Turns day numbers and second counts into ISO text by shifting or splitting them into days since
 * 1970 for the civil-date conversion.
 */
#include "support/calendar.h"

#include "support/format.h"

namespace {

constexpr std::int64_t secondsPerDay = 86400;

std::string formatDate(const tCivilDate& date) {
  return formatText("%04lld-%02d-%02d", static_cast<long long>(date.year), date.month, date.day);
}

}  // namespace

std::string isoDateOfDayNumber(std::int32_t dayNumber) {
  // Widened before subtracting, since INT32_MIN minus the offset would overflow 32 bits.
  return formatDate(civilFromDays(std::int64_t{dayNumber} - dayNumberOf1970));
}

std::string isoDateTime(std::int64_t seconds) {
  const std::int64_t secondLimit = platform::civilDayLimit * secondsPerDay;
  seconds = seconds < -secondLimit ? -secondLimit : seconds > secondLimit ? secondLimit : seconds;
  // Rounding down keeps rest within 0 to 86399: second -1 gives day -1 and 23:59:59.
  std::int64_t days = platform::floorDivide(seconds, secondsPerDay);
  std::int64_t rest = seconds - days * secondsPerDay;
  return formatDate(civilFromDays(days)) + formatText(" %02d:%02d:%02d", static_cast<int>(rest / 3600),
                                                      static_cast<int>(rest % 3600 / 60), static_cast<int>(rest % 60));
}
