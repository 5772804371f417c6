#pragma once
// The clocks: the calendar time, seconds and nanoseconds since 1970, and a
// clock for elapsed times.

#include <cstdint>
#include <optional>

namespace platform {

struct tCalendarTime {
  int year = 0;    // full year
  int month = 0;   // 1 to 12; localSeconds carries 13 into the next year
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The local date and time of day.
tCalendarTime localNow();
// Seconds since 1970-01-01 00:00 UTC.
std::int64_t currentSeconds();
// Milliseconds of a clock that only moves forward, for elapsed times.
std::int64_t steadyMilliseconds();
// The local calendar fields of such seconds.
tCalendarTime localTime(std::int64_t seconds);
// The universal calendar fields of such seconds.
tCalendarTime universalTime(std::int64_t seconds);
// The seconds of a local calendar time, daylight saving decided by the
// conversion; none when the time cannot be represented.
std::optional<std::int64_t> localSeconds(const tCalendarTime& time);
// Nanoseconds since 1970-01-01 00:00 UTC, the clock of tFileStamp.
std::int64_t currentNanoseconds();

}  // namespace platform
