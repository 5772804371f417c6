/*
 * Checks the civil-date conversion in both directions against known day counts, then the ISO texts
 * built on it, including extreme inputs that must yield some result without failing.
 */
#include "support/calendar.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(CalendarTest, KnownDatesBothWays) {
  struct tCase {
    std::int64_t year;
    int month;
    int day;
    std::int64_t days;
  };
  // The cases around the end of February cover 2000, a leap year, and 1900 and 2100, which are
  // not; dates before 1970 have negative counts.
  const tCase cases[] = {
      {1970, 1, 1, 0},        {1998, 4, 4, 10320},     {2000, 2, 29, 11016},   {2000, 3, 1, 11017},
      {1900, 3, 1, -25508},   {1969, 12, 31, -1},      {2100, 3, 1, 47541},    {1, 1, 1, -719162},
  };
  for (const tCase& c : cases) {
    EXPECT_EQ(daysFromCivil(c.year, c.month, c.day), c.days) << c.year << "-" << c.month << "-" << c.day;
    tCivilDate date = civilFromDays(c.days);
    EXPECT_EQ(date.year, c.year);
    EXPECT_EQ(date.month, c.month);
    EXPECT_EQ(date.day, c.day);
  }
}

TEST(CalendarTest, MonthsAndDaysOutOfRangeCarry) {
  // Month 13 is January of the next year, as a message's unknown month is.
  EXPECT_EQ(daysFromCivil(1998, 13, 4), daysFromCivil(1999, 1, 4));
  EXPECT_EQ(daysFromCivil(1998, 0, 1), daysFromCivil(1997, 12, 1));
  // February 1998 has 28 days, so day 31 runs three days into March.
  EXPECT_EQ(daysFromCivil(1998, 2, 31), daysFromCivil(1998, 3, 3));
}

TEST(CalendarTest, DayNumbersAndSecondsAsIsoText) {
  EXPECT_EQ(isoDateOfDayNumber(2440587), "1970-01-01");
  EXPECT_EQ(isoDateOfDayNumber(2450907), "1998-04-04");
  EXPECT_EQ(isoDateOfDayNumber(2451544), "2000-01-01");
  // Day 10320 is day number 2450907 less 2440587, the same date as above.
  EXPECT_EQ(isoDateTime(10320 * 86400LL + 23 * 3600 + 59 * 60 + 1), "1998-04-04 23:59:01");
  EXPECT_EQ(isoDateTime(-1), "1969-12-31 23:59:59");
  // Whatever a damaged file holds still gives a date, not a crash.
  EXPECT_FALSE(isoDateOfDayNumber(INT32_MIN).empty());
  EXPECT_FALSE(isoDateOfDayNumber(INT32_MAX).empty());
  EXPECT_FALSE(isoDateTime(LLONG_MIN).empty());
  // Only the sign is checked, not an exact day.
  EXPECT_GT(daysFromCivil(LLONG_MAX, 1, 1), 0);
  EXPECT_LT(daysFromCivil(LLONG_MIN, LLONG_MIN, LLONG_MIN), 0);
}

}  // namespace
