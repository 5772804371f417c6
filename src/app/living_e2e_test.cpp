// The program as it lives on a node: its run log, the report's character
// sets, a clock that went back and senders in other time zones.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "app/test_support.h"
#include "platform/platform.h"
#include "routes/route_node.h"
#include "support/regexp.h"
#include "support/version.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

std::string word(std::uint32_t value) {
  std::string little(4, '\0');
  for (int i = 0; i < 4; ++i) little[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return little;
}

// One database record with its children; a mark is a letter and a day.
struct tRecord {
  std::string name;
  std::int32_t lastSeen;
  std::vector<tRecord> children;
  std::vector<std::pair<char, std::int32_t>> marks;
};

std::string recordBytes(const tRecord& record) {
  std::string bytes = word(static_cast<std::uint32_t>(record.name.size())) + record.name + std::string(1, '\0');
  bytes += word(static_cast<std::uint32_t>(record.lastSeen)) + word(static_cast<std::uint32_t>(record.children.size()));
  for (const tRecord& child : record.children) bytes += recordBytes(child);
  bytes += word(static_cast<std::uint32_t>(record.marks.size()));
  for (const auto& [letter, day] : record.marks) bytes += std::string(1, letter) + word(static_cast<std::uint32_t>(day));
  return bytes + word(0) + word(0);
}

std::int32_t localToday() {
  platform::tCalendarTime now = platform::localNow();
  return dayNumber(now.year, now.month, now.day);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

class LivingTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_ / "netmail"); }

  tRunResult run(const std::string& configuration, const std::vector<std::string>& environment = {"TZ"}) {
    writeFile(dir_ / "tarnwick.cfg", configuration);
    tRunOptions options;
    options.environment = environment;
    return runProgram(TARNWICK_BINARY, {TARNWICK_BINARY, "-q", "tarnwick.cfg"}, dir_.path(), options);
  }

  // The events of the run log, each checked for its date, time and
  // "tarnwick[PID]" prefix, one PID for each run.
  std::vector<std::string> logEvents() {
    tRegExp prefix("[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] tarnwick\\[[0-9]+\\] ",
                   egrepSyntax);
    std::vector<std::string> events;
    std::string pidOfRun;
    for (const std::string& line : linesOf(readTextFile(dir_ / "tarnwick.log"))) {
      std::size_t end = line.find("] ");
      EXPECT_NE(end, std::string::npos) << line;
      if (end == std::string::npos) continue;
      EXPECT_TRUE(prefix.matchWhole(line.substr(0, end + 2))) << line;
      std::string event = line.substr(end + 2);
      std::string pid = line.substr(20, end - 20);
      if (event.rfind("start,", 0) == 0) pidOfRun = pid;
      EXPECT_EQ(pid, pidOfRun) << line;
      events.push_back(event);
    }
    return events;
  }

  // A message from 2:5020/100 by way of 2:5020/10.
  void placeMessage(const std::string& name, const std::string& extraText = "") {
    tMessageFields fields;
    fields.origNet = 5020;
    fields.origNode = 100;
    writeFile(dir_ / "netmail" / name,
              makeMessage(fields, extraText + "Hello\r\x01Via 2:5020/100 @20261201.101010 crashmail\r"
                                               "\x01Via 2:5020/10 @20261201.101011 other\r" +
                                      std::string(1, '\0')));
  }

  tTempDir dir_;
};

TEST_F(LivingTest, LogRecordsEveryEventOfARunAndOfARunThatFailed) {
  const std::string configuration = "ADDR 2:5020/52\nDATA routes.dat\nMAIL netmail\nLOG tarnwick.log\n";
  placeMessage("1.msg");
  placeMessage("2.msg", "\x01Via 2:5020/52 @20261201.101012 Tarnwick " + std::string(programVersion) + "\r");
  writeFile(dir_ / "netmail" / "3.msg", "too short for a header");
  tRunResult first = run(configuration);
  ASSERT_EQ(first.status, 0) << first.errors;

  std::vector<std::string> events = logEvents();
  ASSERT_EQ(events.size(), 6u) << readFile(dir_ / "tarnwick.log");
  EXPECT_EQ(events[0], "start, version " + std::string(programVersion) + ", configuration tarnwick.cfg");
  EXPECT_EQ(events[1], "Can not open database [routes.dat], will be created");
  // The routes are saved before any message is stamped, so the directory's
  // counts, final only after its stamps, come last.
  EXPECT_EQ(events[2], "routes: 2 added, 0 refreshed, 0 expired, 0 flag marks expired");
  EXPECT_EQ(events[3], "database [routes.dat] saved: 3 nodes, " + std::to_string(fs::file_size(dir_ / "routes.dat")) +
                           " bytes");
  EXPECT_EQ(events[4], "netmail [netmail]: 1 new, 1 handled before, 1 passed over (1 not a message)");
  EXPECT_EQ(events[5].rfind("end, status 0, ", 0), 0u) << events[5];

  // A run that ends early: its error is logged, and that nothing was saved.
  tRunResult failed = run(configuration + "MAIL missing\n");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.errors, "Can not change directory to netmail dir: [missing]: " + platform::errorText(ENOENT) + "\n");
  events = logEvents();
  ASSERT_EQ(events.size(), 10u) << readFile(dir_ / "tarnwick.log");
  EXPECT_EQ(events[6], "start, version " + std::string(programVersion) + ", configuration tarnwick.cfg");
  EXPECT_EQ(events[7], "Can not change directory to netmail dir: [missing]: " + platform::errorText(ENOENT));
  EXPECT_EQ(events[8], "database not saved");
  EXPECT_EQ(events[9].rfind("end, status 1, ", 0), 0u) << events[9];

  // A configuration error after the LOG line is logged too, after the
  // start line, though it was printed before the log was open.
  EXPECT_EQ(run("LOG tarnwick.log\nMAIL netmail\nBOGUS\n").status, 1);
  events = logEvents();
  ASSERT_EQ(events.size(), 14u) << readFile(dir_ / "tarnwick.log");
  EXPECT_EQ(events[11], "Unrecognized string [BOGUS]");
  EXPECT_EQ(events[12], "database not saved");
}

TEST_F(LivingTest, LogThatCannotBeOpenedIsReportedAndTheRunGoesOnToStatus1) {
  tRunResult result = run("ADDR 2:5020/52\nDATA routes.dat\nLOG missing/tarnwick.log\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(fs::exists(dir_ / "routes.dat")) << "the run did not go on";
  EXPECT_EQ(result.errors.rfind("Can not open log file missing/tarnwick.log: ", 0), 0u) << result.errors;
}

TEST_F(LivingTest, EachCharsetDrawsTheSameTree) {
  placeMessage("1.msg");
  const std::string configuration = "ADDR 2:5020/52\nDATA routes.dat\nMAIL netmail\n";
  const std::string cp437 = "\xC0\xC4\xC4" "2:5020/52\n"
                            "   \xC0\xC4\xC4" "2:5020/10\n"
                            "      \xC0\xC4\xC4" "2:5020/100\n";
  struct tCase {
    std::string line;
    std::string report;
  };
  const tCase cases[] = {
      {"", cp437},
      {"CHARSET CP437\n", cp437},
      {"CHARSET UTF-8\n", "\u2514\u2500\u2500" "2:5020/52\n"
                          "   \u2514\u2500\u2500" "2:5020/10\n"
                          "      \u2514\u2500\u2500" "2:5020/100\n"},
      {"CHARSET ascii\n", "`--2:5020/52\n"
                          "   `--2:5020/10\n"
                          "      `--2:5020/100\n"},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.line);
    tRunResult result = run(configuration + c.line);
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output, c.report);
  }
}

// The database was written two days "later" than the clock now says: every
// node and mark stays with its own day, and the run says so.
TEST_F(LivingTest, ClockTwoDaysBehindKeepsEveryEntry) {
  const std::int32_t ahead = localToday() + 2;
  tRecord root{"2:5020/52", ahead, {{"2:5020/10", ahead, {{"2:5020/100", ahead, {}, {{'C', ahead}}}}, {}}}, {}};
  writeFile(dir_ / "routes.dat", "Trnw" + recordBytes(root));
  tRunResult result = run("ADDR 2:5020/52\nDATA routes.dat\nPERIOD 30\nLOG tarnwick.log\n");
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.errors, "Clock is behind the database: 3 entries dated after today kept as they are\n");
  EXPECT_EQ(result.output, "\xC0\xC4\xC4" "2:5020/52\n"
                           "   \xC0\xC4\xC4" "2:5020/10\n"
                           "      \xC0\xC4\xC4" "2:5020/100 [C]\n");
  std::vector<std::string> events = logEvents();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[1], "Clock is behind the database: 3 entries dated after today kept as they are");
  // Saved as it was: no day moved back.
  EXPECT_EQ(readFile(dir_ / "routes.dat"), "Trnw" + recordBytes(root));
}

// Routes last seen 100 days ago under PERIOD 30, as a node down for months
// or a clock far ahead finds them: the database before the run is kept
// beside it when most of a tree of 8 or more goes.
TEST_F(LivingTest, ALargeExpiryKeepsTheDatabaseBeforeIt) {
  const std::int32_t old = localToday() - 100;
  const std::int32_t day = localToday();
  auto treeOf = [&](int oldRoutes, int freshRoutes) {
    tRecord root{"2:5020/52", old, {}, {}};
    for (int i = 0; i < oldRoutes; ++i) root.children.push_back({"2:5020/" + std::to_string(i + 1), old, {}, {}});
    for (int i = 0; i < freshRoutes; ++i) root.children.push_back({"2:5030/" + std::to_string(i + 1), day, {}, {}});
    return "Trnw" + recordBytes(root);
  };
  const std::string configuration = "ADDR 2:5020/52\nDATA routes.dat\nPERIOD 30\nLOG tarnwick.log\n";
  struct tCase {
    int oldRoutes;
    int freshRoutes;
    bool kept;
  };
  const tCase cases[] = {{8, 0, true}, {5, 3, true}, {4, 4, false}, {7, 0, false}};
  for (const tCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.oldRoutes << " of " << c.oldRoutes + c.freshRoutes);
    fs::remove(dir_ / "routes.dat.bak");
    const std::string before = treeOf(c.oldRoutes, c.freshRoutes);
    writeFile(dir_ / "routes.dat", before);
    tRunResult result = run(configuration);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(readFile(dir_ / "routes.dat"), treeOf(0, c.freshRoutes));
    EXPECT_EQ(fs::exists(dir_ / "routes.dat.bak"), c.kept);
    if (!c.kept) {
      EXPECT_EQ(result.errors, "");
      continue;
    }
    const std::string line = "Expired " + std::to_string(c.oldRoutes) + " of " +
                             std::to_string(c.oldRoutes + c.freshRoutes) +
                             " routes; the database before this run is kept as [routes.dat.bak]";
    EXPECT_EQ(result.errors, line + "\n");
    EXPECT_EQ(readFile(dir_ / "routes.dat.bak"), before);
    std::vector<std::string> events = logEvents();
    EXPECT_NE(std::find(events.begin(), events.end(), line), events.end());
  }

  // Where the copy cannot be kept nothing is removed: the run ends before
  // the save.
  fs::remove(dir_ / "routes.dat.bak");
  fs::create_directory(dir_ / "routes.dat.bak");
  const std::string before = treeOf(8, 0);
  writeFile(dir_ / "routes.dat", before);
  tRunResult refused = run(configuration);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.errors, "Can not keep the database before this run as [routes.dat.bak]: " +
                                platform::errorText(EISDIR) + "\n");
  EXPECT_EQ(readFile(dir_ / "routes.dat"), before);
}

// A message from UTC+3, written a minute and a half ago: its date text reads
// three hours ahead of universal time, and its TZUTC kludge says so.
TEST_F(LivingTest, SendersTimeZoneGivesTheTrueTransitTime) {
  const std::int64_t written = platform::currentSeconds() - 90;
  platform::tCalendarTime there = platform::universalTime(written + 3 * 3600);
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char date[32];
  std::snprintf(date, sizeof date, "%02d %s %02d  %02d:%02d:%02d", there.day, months[there.month - 1], there.year % 100,
                there.hour, there.minute, there.second);
  tMessageFields fields;
  fields.origNet = 5020;
  fields.origNode = 100;
  fields.dateText = date;
  writeFile(dir_ / "netmail" / "1.msg",
            makeMessage(fields, std::string("\x01TZUTC: 0300\rHello\r\x01Via 2:5020/100 @x crashmail\r") + '\0'));
  // The local zone here is nine hours east; it must play no part.
  tRunResult result = run("ADDR 2:5020/52\nDATA routes.dat\nMAIL netmail\nSTATISTICS transit.log\n", {"TZ=JST-9"});
  ASSERT_EQ(result.status, 0) << result.errors;
  std::string line = readFile(dir_ / "netmail" / "transit.log");
  const std::string start = "2:5020/100      " + std::string(25 - std::string(date).size(), ' ') + date + " - ";
  ASSERT_EQ(line.rfind(start, 0), 0u) << line;
  // 90 seconds, or a few more when the run was slow.
  int seconds = std::stoi(line.substr(start.size(), 10));
  EXPECT_GE(seconds, 90) << line;
  EXPECT_LE(seconds, 100) << line;
  EXPECT_EQ(line.substr(start.size() + 10, 3), " s ") << line;
}

}  // namespace
