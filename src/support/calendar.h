#pragma once
// Day numbers and message dates shown as ISO dates, by the civil-date
// conversion of the platform layer.

#include <cstdint>
#include <string>

#include "platform/civil_date.h"

using platform::civilFromDays;
using platform::daysFromCivil;
using platform::tCivilDate;

// The route tree's day number of 1970-01-01.
inline constexpr std::int32_t dayNumberOf1970 = 2440587;

// "YYYY-MM-DD" of a route tree day number.
std::string isoDateOfDayNumber(std::int32_t dayNumber);
// "YYYY-MM-DD HH:MM:SS" of a count of seconds since 1970-01-01 00:00 of the
// same clock (no time zone is applied).
std::string isoDateTime(std::int64_t seconds);
