#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <random>
#include <vector>

#include "platform/platform.h"
#include "platform/test_platform.h"

namespace {

// Runs a test under a time zone and puts back the one before.
class tTimeZone {
 public:
  explicit tTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    platform::testing::setEnvironment("TZ", zone);
  }
  ~tTimeZone() {
    platform::testing::setEnvironment("TZ", saved_);
  }
  tTimeZone(const tTimeZone&) = delete;
  tTimeZone& operator=(const tTimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

struct tTimeCase {
  platform::tCalendarTime time;
  std::int64_t seconds;
};

TEST(Time, LocalSecondsUnderUniversalTime) {
  tTimeZone utc("UTC0");
  const std::vector<tTimeCase> cases = {
      {{1970, 1, 1, 0, 0, 0}, 0},
      {{1969, 12, 31, 23, 59, 59}, -1},  // a valid time, not a failure
      {{2000, 2, 29, 12, 34, 56}, 951827696},
      {{2038, 1, 19, 3, 14, 8}, 2147483648},
      {{1999, 13, 1, 0, 0, 0}, 946684800},  // month 13 is January of the next year
      {{2000, 1, 32, 0, 0, 0}, 949363200},  // day 32 is February 1
  };
  for (const tTimeCase& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(platform::localSeconds(c.time), std::optional<std::int64_t>(c.seconds));
  }
  for (std::int64_t seconds : {std::int64_t{0}, std::int64_t{951827696}, std::int64_t{2147483648}}) {
    platform::tCalendarTime back = platform::universalTime(seconds);
    EXPECT_EQ(platform::localSeconds(back), std::optional<std::int64_t>(seconds)) << seconds;
  }
}

TEST(Time, UniversalCalendarFields) {
  platform::tCalendarTime t = platform::universalTime(951827696);
  EXPECT_EQ(t.year, 2000);
  EXPECT_EQ(t.month, 2);
  EXPECT_EQ(t.day, 29);
  EXPECT_EQ(t.hour, 12);
  EXPECT_EQ(t.minute, 34);
  EXPECT_EQ(t.second, 56);
}

// Daylight saving is decided by the conversion, from the zone's rules.
TEST(Time, LocalSecondsFollowTheZone) {
  tTimeZone eastern("EST5EDT");
  EXPECT_EQ(platform::localSeconds({2000, 1, 1, 0, 0, 0}), std::optional<std::int64_t>(946684800 + 5 * 3600));
  EXPECT_EQ(platform::localSeconds({2000, 7, 1, 0, 0, 0}), std::optional<std::int64_t>(962409600 + 4 * 3600));
}

// The stamps of a run convert the clock's seconds, daylight saving included.
TEST(Time, LocalCalendarFieldsOfSeconds) {
  tTimeZone eastern("EST5EDT");
  struct tFieldsCase {
    std::int64_t seconds;
    platform::tCalendarTime local;
  };
  for (const tFieldsCase& c : {tFieldsCase{946684800, {1999, 12, 31, 19, 0, 0}},
                               tFieldsCase{962409600, {2000, 6, 30, 20, 0, 0}},
                               tFieldsCase{2147483648, {2038, 1, 18, 22, 14, 8}}}) {
    SCOPED_TRACE(c.seconds);
    platform::tCalendarTime local = platform::localTime(c.seconds);
    EXPECT_EQ(local.year, c.local.year);
    EXPECT_EQ(local.month, c.local.month);
    EXPECT_EQ(local.day, c.local.day);
    EXPECT_EQ(local.hour, c.local.hour);
    EXPECT_EQ(local.minute, c.local.minute);
    EXPECT_EQ(local.second, c.local.second);
    EXPECT_EQ(platform::localSeconds(local), std::optional<std::int64_t>(c.seconds));
  }
}

TEST(Time, UnrepresentableTimeHasNoSeconds) {
  tTimeZone utc("UTC0");
  // The months carry the year past what the calendar fields can hold.
  EXPECT_EQ(platform::localSeconds({2147483647, 12 * 1901 + 1, 1, 0, 0, 0}), std::nullopt);
  EXPECT_EQ(platform::localSeconds({INT_MIN, 1, 1, 0, 0, 0}), std::nullopt);
  EXPECT_EQ(platform::localSeconds({2000, INT_MIN, 1, 0, 0, 0}), std::nullopt);
}

TEST(Time, LocalNowAgreesWithTheClock) {
  tTimeZone utc("UTC0");
  std::int64_t before = platform::currentSeconds();
  platform::tCalendarTime now = platform::localNow();
  std::int64_t after = platform::currentSeconds();
  std::optional<std::int64_t> seconds = platform::localSeconds(now);
  ASSERT_TRUE(seconds.has_value());
  EXPECT_GE(*seconds, before);
  EXPECT_LE(*seconds, after);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
}

// The seconds of a local time agree with mktime's in zones with and without
// daylight saving, with half-hour changes, and on the days the offset
// changes, where the conversion is left to mktime.
TEST(Time, LocalSecondsAgreeWithMktime) {
  std::mt19937 random(11);
  for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata",
                           "America/Sao_Paulo", "EST5EDT", "JST-9", "UTC0"}) {
    SCOPED_TRACE(zone);
    tTimeZone inZone(zone);
    for (int round = 0; round < 4000; ++round) {
      platform::tCalendarTime time{static_cast<int>(1971 + random() % 70), static_cast<int>(1 + random() % 13),
                                   static_cast<int>(1 + random() % 31), static_cast<int>(random() % 24),
                                   static_cast<int>(random() % 60), static_cast<int>(random() % 60)};
      // Half the times in the small hours of late March, October and
      // November, where the zones change their offsets.
      if (round % 2 == 0) {
        time.month = std::vector<int>{3, 4, 10, 11}[random() % 4];
        time.day = static_cast<int>(20 + random() % 12);
        time.hour = static_cast<int>(random() % 4);
      }
      std::tm fields{};
      fields.tm_year = time.year - 1900;
      fields.tm_mon = time.month - 1;
      fields.tm_mday = time.day;
      fields.tm_hour = time.hour;
      fields.tm_min = time.minute;
      fields.tm_sec = time.second;
      fields.tm_isdst = -1;
      const std::time_t expected = mktime(&fields);
      ASSERT_EQ(platform::localSeconds(time), std::optional<std::int64_t>(expected))
          << time.year << "-" << time.month << "-" << time.day << " " << time.hour << ":" << time.minute << ":"
          << time.second;
    }
  }
}

}  // namespace
