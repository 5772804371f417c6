#include "netmail/time_stamps.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "netmail/msg_reader.h"
#include "platform/platform.h"
#include "platform/test_platform.h"
#include "netmail/transit_log.h"
#include "support/text.h"

namespace {

using tEnvSettings = std::vector<std::pair<std::string, std::string>>;

bool isTimeZoneName(std::string_view name) {
  return name.size() == 2 && (name[0] == 'T' || name[0] == 't') && (name[1] == 'Z' || name[1] == 'z');
}

// Removes every variable named TZ in any letter case, sets the given ones,
// and puts the old environment and time zone back at the end.
class tTimeZoneEnv {
 public:
  explicit tTimeZoneEnv(const tEnvSettings& settings) {
    for (const std::string& entry : platform::testing::environmentEntries()) {
      std::string_view variable = entry;
      std::size_t equals = variable.find('=');
      if (equals != std::string_view::npos && isTimeZoneName(variable.substr(0, equals))) {
        saved_.emplace_back(std::string(variable.substr(0, equals)), std::string(variable.substr(equals + 1)));
      }
    }
    for (const auto& [name, value] : saved_) platform::testing::setEnvironment(name, std::nullopt);
    for (const auto& [name, value] : settings) {
      platform::testing::setEnvironment(name, value);
      set_.push_back(name);
    }
  }
  ~tTimeZoneEnv() {
    for (const auto& name : set_) platform::testing::setEnvironment(name, std::nullopt);
    for (const auto& [name, value] : saved_) platform::testing::setEnvironment(name, value);
  }
  tTimeZoneEnv(const tTimeZoneEnv&) = delete;
  tTimeZoneEnv& operator=(const tTimeZoneEnv&) = delete;

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
  std::vector<std::string> set_;
};

const tEnvSettings universalZone = {{"TZ", "UTC0"}};

// The calendar fields of a stamp "@YYYYMMDD.HHMMSS" followed by suffix, or
// none when the stamp has another shape.
// The seconds since 1970 of universal calendar fields.
std::time_t universalSeconds(const std::tm& fields) {
  using namespace std::chrono;
  sys_days day = year{fields.tm_year + 1900} / (fields.tm_mon + 1) / fields.tm_mday;
  return static_cast<std::time_t>(day.time_since_epoch().count()) * 86400 + fields.tm_hour * 3600 +
         fields.tm_min * 60 + fields.tm_sec;
}

std::optional<std::tm> stampFields(const std::string& stamp, std::string_view suffix) {
  const std::string_view digits = "@dddddddd.dddddd";
  if (stamp.size() != digits.size() + suffix.size()) return std::nullopt;
  if (std::string_view(stamp).substr(digits.size()) != suffix) return std::nullopt;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    bool isDigit = stamp[i] >= '0' && stamp[i] <= '9';
    if (digits[i] == 'd' ? !isDigit : stamp[i] != digits[i]) return std::nullopt;
  }
  std::tm fields{};
  fields.tm_year = std::stoi(stamp.substr(1, 4)) - 1900;
  fields.tm_mon = std::stoi(stamp.substr(5, 2)) - 1;
  fields.tm_mday = std::stoi(stamp.substr(7, 2));
  fields.tm_hour = std::stoi(stamp.substr(10, 2));
  fields.tm_min = std::stoi(stamp.substr(12, 2));
  fields.tm_sec = std::stoi(stamp.substr(14, 2));
  fields.tm_isdst = -1;
  return fields;
}

// ------------------------------------------------------------ time stamp

TEST(ViaTimeStamp, IsUniversalTimeWhenTzIsSetInAnyCaseEvenEmpty) {
  // A zone far from UTC shows a stamp taken in local time.
  const tEnvSettings settings[] = {
      {{"TZ", "JST-9"}}, {{"TZ", ""}}, {{"tz", "JST-9"}}, {{"Tz", ""}}};
  for (const auto& setting : settings) {
    tTimeZoneEnv env(setting);
    std::time_t before = std::time(nullptr);
    std::string stamp = viaTimeStamp();
    std::time_t after = std::time(nullptr);

    std::optional<std::tm> fields = stampFields(stamp, ".UTC");
    ASSERT_TRUE(fields) << setting[0].first << "=" << setting[0].second << ": " << stamp;
    std::time_t when = universalSeconds(*fields);
    EXPECT_GE(when, before - 1) << stamp;
    EXPECT_LE(when, after + 1) << stamp;
  }
}

TEST(ViaTimeStamp, IsLocalTimeWithoutSuffixWhenTzIsUnset) {
  tTimeZoneEnv env(tEnvSettings{});
  std::time_t before = std::time(nullptr);
  std::string stamp = viaTimeStamp();
  std::time_t after = std::time(nullptr);

  std::optional<std::tm> fields = stampFields(stamp, "");
  ASSERT_TRUE(fields) << stamp;
  std::time_t when = std::mktime(&*fields);
  EXPECT_GE(when, before - 1) << stamp;
  EXPECT_LE(when, after + 1) << stamp;
}

// The clock for a run of stamps gives the stamp viaTimeStamp gives, under
// either rule, and keeps the rule it found when it was made.
TEST(ViaTimeStamp, ClockAgreesWithTheSingleStamp) {
  for (const tEnvSettings& setting : {tEnvSettings{}, tEnvSettings{{"TZ", "JST-9"}}}) {
    tTimeZoneEnv env(setting);
    tViaClock clock;
    for (int round = 0; round < 3; ++round) {
      const std::string single = viaTimeStamp();
      const std::string fromClock = clock.stamp();
      const std::string later = viaTimeStamp();
      EXPECT_TRUE(fromClock == single || fromClock == later) << fromClock << " / " << single;
    }
    EXPECT_EQ(clock.stamp().ends_with(".UTC"), !setting.empty());
  }
}

// ------------------------------------------------------------ date parsing

struct tDateCase {
  const char* text;
  std::int32_t expected;
};

class ParseMsgDate : public testing::TestWithParam<tDateCase> {
 protected:
  tTimeZoneEnv env{universalZone};
};

TEST_P(ParseMsgDate, ReadsTheHeaderDateAsLocalTime) {
  EXPECT_EQ(parseMsgDate(GetParam().text), GetParam().expected) << '"' << GetParam().text << '"';
}

constexpr std::int32_t april1998 = 891734341;  // 1998-04-04 23:59:01
constexpr std::int32_t january1999 = 915444000;  // 1999-01-04 10:00:00

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseMsgDate,
    testing::Values(
        tDateCase{"04 Apr 98  23:59:01", april1998},
        tDateCase{"04 APR 98 23:59:01", april1998},
        tDateCase{"04 apr 98 23:59:01", april1998},
        tDateCase{"4\tApr\r\n98 23: 59: 01", april1998},
        tDateCase{"+4 Apr 98 23:59:01", april1998},
        tDateCase{"04 Apr 98  23:59:01 and more", april1998},
        tDateCase{"04 Apr 02  10:00:00", 1017914400},   // 2002-04-04 10:00:00
        tDateCase{"01 Jun 05 01:02:03", 1117587723},    // 2005
        tDateCase{"01 Jan 80 00:00:00", 315532800},     // 1980, the first year taken as given
        tDateCase{"31 Dec 97 12:00:00", 883569600},
        tDateCase{"32 Jan 98 00:00:00", 886291200},     // carried into 1998-02-01
        tDateCase{"19 Jan 38 03:14:07", 2147483647},    // the last second 32 bits hold
        // Words that name no month give January of the next year.
        tDateCase{"04 Xyz 98 10:00:00", january1999},
        tDateCase{"04 April 98 10:00:00", january1999},
        tDateCase{"04 Ap 98 10:00:00", january1999},
        tDateCase{"04 AprilMayJuneJuly 98 10:00:00", january1999},
        // Later times wrap in 32 bits; the transit total modulo 2^32 stays
        // right.
        tDateCase{"19 Jan 38 03:14:08", INT32_MIN},
        tDateCase{"04 Apr 1998 23:59:01", 720422597},  // year 3898, wrapped
        // No value.
        tDateCase{"04 Apr 98 23:59", -1},
        tDateCase{"04 Apr 98", -1},
        tDateCase{"", -1},
        tDateCase{"Sat 04 Apr 98 23:59:01", -1},
        tDateCase{"04 Apr 98 23 :59:01", -1},
        tDateCase{"04 Apr 98 23.59.01", -1},
        tDateCase{"04 Apr 98 23:59:+", -1},
        tDateCase{"99999999999999999999 Apr 98 00:00:00", -1},
        tDateCase{"01 Jan 99999999999999999999 00:00:00", -1},
        tDateCase{"01 Jan -99999999999999999999 00:00:00", -1}),
    [](const testing::TestParamInfo<tDateCase>& info) { return "case" + std::to_string(info.index); });

// The usual header form is read without the general scanner; near that
// form, in it and just out of it, the fields must be what a formatted scan
// of "%d %s %d %d:%d:%d" reads.
TEST(MsgDateFields, AgreeWithScanfAroundTheUsualForm) {
  static const char* const names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                      "jul", "aug", "sep", "oct", "nov", "dec"};
  const std::string replacements = "0479 \t:+-aZ\x01\xff";
  std::mt19937 random(43);
  for (int round = 0; round < 20000; ++round) {
    char usual[32];
    std::snprintf(usual, sizeof usual, "%02u %s %02u  %02u:%02u:%02u", static_cast<unsigned>(random() % 100),
                  names[random() % 12], static_cast<unsigned>(random() % 100), static_cast<unsigned>(random() % 100),
                  static_cast<unsigned>(random() % 100), static_cast<unsigned>(random() % 100));
    std::string text = usual;
    for (char& c : text) {
      if (random() % 4 == 0) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Most rounds change the form a little: a byte replaced, a byte added
    // after the seconds, the text cut short.
    switch (random() % 4) {
      case 0: text[random() % text.size()] = replacements[random() % replacements.size()]; break;
      case 1: text.push_back(replacements[random() % replacements.size()]); break;
      case 2: text.resize(random() % text.size()); break;
      default: break;
    }
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    char word[32] = {};
    const bool scanned = std::sscanf(text.c_str(), "%d %31s %d %d:%d:%d", &day, word, &year, &hour, &minute,
                                     &second) == 6;
    const std::optional<platform::tCalendarTime> fields = msgDateFields(text);
    SCOPED_TRACE(text);
    ASSERT_EQ(fields.has_value(), scanned);
    if (!scanned) continue;
    int month = 13;
    for (int i = 0; i < 12; ++i) {
      if (equalsIgnoringCase(word, names[i])) month = i + 1;
    }
    EXPECT_EQ(fields->day, day);
    EXPECT_EQ(fields->month, month);
    EXPECT_EQ(fields->year, (year < 80 ? year + 100 : year) + 1900);
    EXPECT_EQ(fields->hour, hour);
    EXPECT_EQ(fields->minute, minute);
    EXPECT_EQ(fields->second, second);
  }
}

TEST(ParseMsgDateZone, TakesTheTextAsLocalTime) {
  tTimeZoneEnv env(tEnvSettings{{"TZ", "JST-9"}});
  EXPECT_EQ(parseMsgDate("04 Apr 98  23:59:01"), april1998 - 9 * 3600);
}

// The sender's zone: whatever TZ says, a date at +0300 is three hours
// earlier in universal time, and the local reading is not used.
TEST(ParseMsgDateZone, TakesTheTextAtTheSendersOffset) {
  tTimeZoneEnv env(tEnvSettings{{"TZ", "JST-9"}});
  const std::int32_t utc = 891734341;  // 1998-04-04 23:59:01 UTC
  EXPECT_EQ(parseMsgDate("04 Apr 98  23:59:01", 0), utc);
  EXPECT_EQ(parseMsgDate("04 Apr 98  23:59:01", 180), utc - 3 * 3600);
  EXPECT_EQ(parseMsgDate("04 Apr 98  23:59:01", -330), utc + 330 * 60);
  // Days and months past their end carry over as the local reading does.
  EXPECT_EQ(parseMsgDate("32 Dec 98  00:00:00", 0), parseMsgDate("01 Jan 99  00:00:00", 0));
  EXPECT_EQ(parseMsgDate("04 Xyz 98  10:00:00", 0), parseMsgDate("04 Jan 99  10:00:00", 0));
  EXPECT_EQ(parseMsgDate("Sat 04 Apr 98", 180), -1);
  // Hostile fields wrap in 32 bits instead of overflowing.
  parseMsgDate("2147483647 Apr 98  2147483647:2147483647:2147483647", -1439);
}

TEST(UtcOffsetMinutes, ReadsTheKludgeAtALineStart) {
  struct tCase {
    std::string text;
    std::optional<int> expected;
  };
  const tCase cases[] = {
      {"\x01TZUTC: 0300\rHello\r", 180},
      {"\x01MSGID: 1:2/3 1\r\x01TZUTC: -0530\r", -330},
      {"\x01TZUTC: +0100\r", 60},
      {"\x01TZUTC:0200", 120},
      {"\x01TZUTC: 300\r", 180},
      {"\x01TZUTC: 0000\r", 0},
      {"\x01TZUTC: 2400\r", std::nullopt},
      {"\x01TZUTC: 0360\r", std::nullopt},
      {"\x01TZUTC: 03\r", std::nullopt},
      {"\x01TZUTC: 03000\r", std::nullopt},
      {"\x01TZUTC: 03a0\r", std::nullopt},
      {"\x01TZUTC: \r", std::nullopt},
      {"\x01TZUTC: 030000\r", std::nullopt},
      {"\x01TZUTC: -+100\r", std::nullopt},
      {"\x01TZUTC: 0a00\r", std::nullopt},
      {"\x01TZUTC: 1:00\r", std::nullopt},
      {"\x01TZUTC: -959\r", -599},
      {"\x01TZUTC: 2359", 1439},
      {"\x01TZUTC:   0300\nHello", 180},
      {"\x01TZUTC: 0300 and more\r", 180},
      {"quoted \x01TZUTC: 0300 in a line\r", std::nullopt},
      {"quoted \x01TZUTC: 0100 first\r\x01TZUTC: 0200\r", 120},
      {"no kludge at all\r", std::nullopt},
      {"", std::nullopt},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(utcOffsetMinutes(c.text), c.expected);
    // The scan reads the offset at the place its walk over the kludges found.
    const std::size_t place = findKludgePlaces(c.text).utcOffset;
    EXPECT_EQ(place == tKludgePlaces::none ? std::nullopt : utcOffsetOfKludge(c.text.substr(place)), c.expected);
  }
}

// ------------------------------------------------------------ log lines

struct tLineCase {
  const char* origin;
  const char* date;
  std::uint32_t total;
  const char* expected;
};

class FormatTransitLine : public testing::TestWithParam<tLineCase> {};

TEST_P(FormatTransitLine, WritesTheShortOrLongForm) {
  const tLineCase& c = GetParam();
  EXPECT_EQ(formatTransitLine(c.origin, c.date, c.total), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatTransitLine,
    testing::Values(
        tLineCase{"2:345/6", "04 Apr 98  23:59:01", 90,
                  "2:345/6               04 Apr 98  23:59:01 -         90 s (      0:01:30) [0000005A]\n"},
        tLineCase{"2:345/6", "04 Apr 98  23:59:01", 0,
                  "2:345/6               04 Apr 98  23:59:01 -          0 s (      0:00:00) [00000000]\n"},
        tLineCase{"65535:65535/65535.65535", "04 Apr 98  23:59:01", 86399,
                  "65535:65535/65535.65535       04 Apr 98  23:59:01 -      86399 s (     23:59:59) [0001517F]\n"},
        tLineCase{"1:2/3", "x", 86400,
                  "1:2/3                                   x - ( 1 d  0:00:00) [00015180]\n"},
        tLineCase{"2:345/6", "04 Apr 98  23:59:01", 93784,
                  "2:345/6               04 Apr 98  23:59:01 - ( 1 d  2:03:04) [00016E58]\n"},
        // One minute in the future.
        tLineCase{"2:345/6", "04 Apr 98  23:59:01", 0xFFFFFFC4u,
                  "2:345/6               04 Apr 98  23:59:01 - (49710 d  6:27:16) [FFFFFFC4]\n"}),
    [](const testing::TestParamInfo<tLineCase>& info) { return "case" + std::to_string(info.index); });

// The line is put together without printf; printf's own formatting of the
// two forms must give the same bytes for any total and any text lengths.
TEST(FormatTransitLineOracle, AgreesWithPrintf) {
  std::mt19937 random(23);
  // The edges of each form, and of the days' counts of one, two and three
  // digits.
  const std::vector<std::uint32_t> edges = {0,      1,       59,      3599,    86399,       86400,      93784,
                                            863999, 864000,  8639999, 8640000, 4294967295u, 4294967236u};
  for (int round = 0; round < 20000; ++round) {
    const std::string origin(random() % 30, static_cast<char>('0' + random() % 10));
    const std::string date(random() % 30, static_cast<char>('a' + random() % 26));
    const std::uint32_t total = round < static_cast<int>(edges.size()) ? edges[static_cast<std::size_t>(round)]
                                : round % 2 == 0 ? static_cast<std::uint32_t>(random())
                                                 : static_cast<std::uint32_t>(random() % 86400);
    const std::uint32_t days = total / 86400;
    const std::uint32_t rest = total % 86400;
    char expected[256];
    if (days != 0) {
      std::snprintf(expected, sizeof expected, "%-15s %25s - (%2d d %2d:%02d:%02d) [%08X]\n", origin.c_str(),
                    date.c_str(), static_cast<int>(days), static_cast<int>(rest / 3600),
                    static_cast<int>(rest % 3600 / 60), static_cast<int>(rest % 60), total);
    } else {
      std::snprintf(expected, sizeof expected, "%-15s %25s - %10d s (     %2d:%02d:%02d) [%08X]\n", origin.c_str(),
                    date.c_str(), static_cast<int>(total), static_cast<int>(rest / 3600),
                    static_cast<int>(rest % 3600 / 60), static_cast<int>(rest % 60), total);
    }
    ASSERT_EQ(formatTransitLine(origin, date, total), expected) << total;
  }
}

// ------------------------------------------------------------ the log

class LogTransit : public testing::Test {
 protected:
  // The header date text of a moment, in UTC.
  static std::string dateText(std::time_t when) {
    platform::tCalendarTime fields = platform::universalTime(when);
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[32];
    std::snprintf(text, sizeof text, "%02d %s %02d  %02d:%02d:%02d", fields.day, months[fields.month - 1],
                  fields.year % 100, fields.hour, fields.minute, fields.second);
    return text;
  }

  // Whether line is the log line of origin and date for a total between
  // lowest and lowest + slack (the clock may tick meanwhile).
  static bool isLineFor(const std::string& line, const std::string& origin, const std::string& date,
                        std::uint32_t lowest, std::uint32_t slack) {
    for (std::uint32_t extra = 0; extra <= slack; ++extra) {
      if (line == formatTransitLine(origin, date, lowest + extra)) return true;
    }
    return false;
  }

  static std::vector<std::string> lines(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::istringstream text(
        platform::testing::readBackText(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())));
    std::vector<std::string> result;
    for (std::string line; std::getline(text, line);) result.push_back(line + "\n");
    return result;
  }

  tTimeZoneEnv env_{universalZone};
  platform::testing::tScratchDirectory scratch_{"time_stamps_test."};
  const std::filesystem::path& dir_ = scratch_.path();
};

TEST_F(LogTransit, AppendsOneLinePerMessage) {
  const std::filesystem::path log = dir_ / "transit.log";
  std::ofstream(log) << "earlier run\n";

  tAddress point("2:345/6.3");
  tAddress node("1:2/3");
  std::time_t before = std::time(nullptr);
  const std::string recent = dateText(before - 90);
  const std::string ahead = dateText(before + 60);
  const std::string yesterday = dateText(before - 93784);
  logTransit(log.string(), recent, point);
  logTransit(log.string(), ahead, node);
  logTransit(log.string(), yesterday, node);
  logTransit(log.string(), "Sat 04 Apr 98", node);
  std::time_t after = std::time(nullptr);
  const auto slack = static_cast<std::uint32_t>(after - before + 1);

  std::vector<std::string> written = lines(log);
  ASSERT_EQ(written.size(), 5u);
  EXPECT_EQ(written[0], "earlier run\n");
  EXPECT_TRUE(isLineFor(written[1], "2:345/6.3", recent, 90, slack)) << written[1];
  EXPECT_TRUE(isLineFor(written[2], "1:2/3", ahead, 0xFFFFFFFFu - 59, slack)) << written[2];
  EXPECT_TRUE(isLineFor(written[3], "1:2/3", yesterday, 93784, slack)) << written[3];
  // A date that does not parse counts as -1: the transit time is now + 1.
  EXPECT_TRUE(isLineFor(written[4], "1:2/3", "Sat 04 Apr 98", static_cast<std::uint32_t>(before + 1), slack))
      << written[4];
}

TEST_F(LogTransit, AMessageWithItsSendersOffsetGetsItsTrueTransit) {
  const std::filesystem::path log = dir_ / "transit.log";
  tAddress origin("2:345/6");
  std::time_t before = std::time(nullptr);
  // Written 90 seconds ago at UTC+3: its date text reads three hours later.
  const std::string date = dateText(before - 90 + 3 * 3600);
  logTransit(log.string(), date, origin, 180);
  const auto slack = static_cast<std::uint32_t>(std::time(nullptr) - before + 1);
  std::vector<std::string> written = lines(log);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_TRUE(isLineFor(written[0], "2:345/6", date, 90, slack)) << written[0];
}

// Held lines are written straight into room the log keeps and grows: lines
// of every width, the widest origin with the longest tail among them, must
// come out whole and in order, also those held before a line logged at once.
TEST_F(LogTransit, HeldLinesOfEveryWidthComeOutWhole) {
  const std::filesystem::path log = dir_ / "transit.log";
  const tAddress origins[] = {tAddress("65535:65535/65535.65535"), tAddress("1:2/3"), tAddress("2:5020/1234.5")};
  const std::time_t before = std::time(nullptr);
  // Dated now, so that the tail takes its longer form; text after the
  // seconds widens the date past its column without changing its value.
  const std::string now = dateText(before);
  std::vector<std::pair<std::string, std::string>> expected;
  tTransitLog transit(log.string());
  for (std::size_t i = 0; i < 300; ++i) {
    if (i == 150) {
      ASSERT_TRUE(transit.flush());
    }
    const tAddress& origin = origins[i % std::size(origins)];
    const std::string date = now + std::string(i % 40, 'x');
    transit.hold(date, origin, std::nullopt);
    expected.emplace_back(tAddress(origin).format(), date);
  }
  const std::string last = now + std::string(30, 'y');
  ASSERT_TRUE(transit.log(last, origins[0], std::nullopt));
  expected.emplace_back(tAddress(origins[0]).format(), last);
  const auto slack = static_cast<std::uint32_t>(std::time(nullptr) - before + 1);

  const std::vector<std::string> written = lines(log);
  ASSERT_EQ(written.size(), expected.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    EXPECT_TRUE(isLineFor(written[i], expected[i].first, expected[i].second, 0, slack)) << i << ": " << written[i];
  }
}

TEST_F(LogTransit, ReportsALogThatCannotBeOpened) {
  const std::filesystem::path log = dir_ / "missing" / "transit.log";
  tAddress origin("2:345/6");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(logTransit(log.string(), dateText(std::time(nullptr)), origin));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Can not write statistics log [" + log.string() + "]: " + std::strerror(ENOENT) + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

// A line cut short by the file-size limit (a full disk behaves alike) is
// taken out again: the next line must not run into a fragment.
TEST_F(LogTransit, ALineThatDoesNotFitLeavesNoFragment) {
  const std::filesystem::path log = dir_ / "transit.log";
  const std::string earlier = "earlier run\n";
  std::ofstream(log) << earlier;
  platform::testing::tChildSetup setup;
  setup.fileSizeLimit = earlier.size() + 10;
  std::optional<platform::testing::tChildResult> result = platform::testing::runInChild(setup, [&log] {
    tAddress origin("2:345/6");
    return logTransit(log.string(), dateText(std::time(nullptr)), origin) ? 11 : 0;
  });
  if (!result) GTEST_SKIP() << platform::testing::whyNoChildProcess();
  EXPECT_EQ(result->status, 0) << "121: no limit set, 11: the line was taken as written";
  std::ifstream in(log, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), earlier);
}

}  // namespace
