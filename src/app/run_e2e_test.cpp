// Whole runs of the program on real directories: the database's life, the
// netmail job from end to end, and the ways a run ends early.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "app/test_support.h"
#include "platform/platform.h"
#include "routes/route_node.h"
#include "support/version.h"

namespace {

namespace fs = std::filesystem;
using testing_support::makeMessage;
using testing_support::readFile;
using testing_support::readTextFile;
using testing_support::runProgram;
using testing_support::tMessageFields;
using testing_support::tRunResult;
using testing_support::tTempDir;
using testing_support::writeFile;

// Every run prints this to standard output before anything else, including runs that fail later or
// send the tree to an OUT file, so the tests put it in front of each expected output. The version
// follows programVersion; the rest is literal and has to match the program's text byte for byte.
const std::string banner = "Tarnwick - FTN netmail route tracker\nVersion " + std::string(programVersion) + ", compiled Apr 04 1998\n";

// A literal with its embedded NULs.
template <std::size_t N>
std::string bytes(const char (&literal)[N]) {
  // N counts the NUL the compiler appends, so N - 1 drops that one and keeps those written out:
  // bytes("\r\0") has N = 3 and gives two bytes. Building the string from a plain pointer would
  // stop at the first NUL.
  return std::string(literal, N - 1);
}

// Lays the value out lowest byte first, whatever the byte order of the machine running the test:
// word(9) is 09 00 00 00.
std::string word(std::uint32_t value) {
  std::string little(4, '\0');
  for (int i = 0; i < 4; ++i) little[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return little;
}

// Comes from the test's own clock. Called after a run, it can be one day ahead of the day that run
// stored, but not behind it.
std::int32_t localToday() {
  platform::tCalendarTime now = platform::localNow();
  return dayNumber(now.year, now.month, now.day);
}

// The search resumes one character after the start of each match, so overlapping matches are
// counted too.
std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++count;
  return count;
}

// GoogleTest builds a new fixture for each test, so the runs within one test share a directory and
// what earlier runs left there, while separate tests share nothing.
class RunTest : public ::testing::Test {
 protected:
  // Replaces only the configuration; the database, messages and logs of an earlier run stay, which
  // the second-run checks depend on. The program starts inside the directory, so relative paths in
  // the configuration lead there.
  tRunResult run(const std::string& configuration) {
    writeFile(dir_ / "tarnwick.cfg", configuration);
    return runProgram(TARNWICK_BINARY, {TARNWICK_BINARY, "tarnwick.cfg"}, dir_.path(), {{"TZ"}});
  }
  tTempDir dir_;
};

// A missing database is announced on the error stream but is no failure: the status stays 0. The
// second run finds the file, so it must be silent there and leave the same bytes.
TEST_F(RunTest, WithoutMailTheDatabaseIsCreatedThenKept) {
  const std::string configuration = "ADDR 2:5020/52\nDATA routes.dat\n";
  tRunResult first = run(configuration);
  ASSERT_EQ(first.status, 0) << first.errors;
  EXPECT_EQ(first.errors, "Can not open database [routes.dat], will be created\n");
  // The literal is split before the address because a hex escape takes in every hex digit that
  // follows: written in one piece, the 2 would become part of the last \xC4.
  EXPECT_EQ(first.output, banner + "\xC0\xC4\xC4" "2:5020/52\n");
  std::string created = readFile(dir_ / "routes.dat");
  std::int32_t day = localToday();
  // A midnight between the run and this line moves the day by one.
  std::string expected = std::string("Trnw") + word(9) + bytes("2:5020/52\0");
  std::string tail = word(0) + word(0) + word(0) + word(0);
  // Asserted rather than expected, since the indexing below relies on it. The parts are 4 bytes of
  // mark, 4 of length, 10 of address with its NUL, 4 of day and 16 zero bytes, 38 in all.
  ASSERT_EQ(created.size(), expected.size() + 4 + tail.size());
  EXPECT_EQ(created.substr(0, expected.size()), expected);
  // Reassembles the day from its lowest byte up. Each char goes through unsigned char, because a
  // negative one would spread its sign over the higher bits, and the top byte is widened first so
  // that the shift by 24 can't reach the sign bit of an int.
  std::uint32_t stored = static_cast<unsigned char>(created[expected.size()]) |
                         static_cast<unsigned char>(created[expected.size() + 1]) << 8 |
                         static_cast<unsigned char>(created[expected.size() + 2]) << 16 |
                         static_cast<std::uint32_t>(static_cast<unsigned char>(created[expected.size() + 3])) << 24;
  // Only 0 and -1 pass. A run that stored day d just before midnight is compared with d + 1, which
  // gives -1.
  EXPECT_LE(static_cast<std::int32_t>(stored) - day, 0);
  EXPECT_GE(static_cast<std::int32_t>(stored) - day, -1);
  EXPECT_EQ(created.substr(expected.size() + 4), tail);

  tRunResult second = run(configuration);
  ASSERT_EQ(second.status, 0) << second.errors;
  EXPECT_EQ(second.errors, "");
  EXPECT_EQ(second.output, banner + "\xC0\xC4\xC4" "2:5020/52\n");
  EXPECT_EQ(readFile(dir_ / "routes.dat"), created);
}

TEST_F(RunTest, ReportGoesToTheOutFile) {
  tRunResult result = run("ADDR 2:5020/52\nDATA routes.dat\nOUT report.txt\n");
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.output, banner);
  EXPECT_EQ(readTextFile(dir_ / "report.txt"), "\xC0\xC4\xC4" "2:5020/52\n");
}

// Linux's /dev/full opens normally and fails writes with ENOSPC, so the error appears while the
// report is being written, not when OUT is opened.
TEST_F(RunTest, ReportThatCannotBeWrittenEndsWithStatusOne) {
  tRunResult result = run("ADDR 2:5020/52\nDATA routes.dat\nOUT /dev/full\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors, "Can not open database [routes.dat], will be created\nCan not write report: " +
                               platform::errorText(ENOSPC) + " [" + std::to_string(ENOSPC) + "]\n");
  // The database was saved before the report.
  EXPECT_TRUE(fs::exists(dir_ / "routes.dat"));
}

TEST_F(RunTest, DatabaseFailuresEndTheRun) {
  // Without a DATA line the path is empty, and creating a file under an empty name fails with
  // ENOENT.
  tRunResult empty = run("ADDR 2:5020/52\n");
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.output, banner);
  EXPECT_EQ(empty.errors, "Can not open database [], will be created\nCan not create database []: " +
                              platform::errorText(ENOENT) + "\n");

  // Three bytes are fewer than the four of the mark "Trnw". Unlike a missing database, a file that
  // can't be read as one must end the run and keep its contents, not be replaced by a new
  // database.
  writeFile(dir_ / "routes.dat", "Trn");
  tRunResult shortFile = run("ADDR 2:5020/52\nDATA routes.dat\n");
  EXPECT_EQ(shortFile.status, 1);
  EXPECT_EQ(shortFile.errors, "Error reading database [routes.dat] - may be, wrong file?\n");
  EXPECT_EQ(readFile(dir_ / "routes.dat"), "Trn");
}

TEST_F(RunTest, TheDatabaseLockDecidesBeforeTheDatabaseIsTouched) {
  // A directory that does not exist: the database step says so itself.
  tRunResult missing = run("ADDR 2:5020/52\nDATA nowhere/routes.dat\n");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.errors,
            "Can not open database [nowhere/routes.dat], will be created\nCan not create database [nowhere/routes.dat]: " +
                platform::errorText(ENOENT) + "\n");

  // A lock file that cannot be locked ends the run before the load. The
  // database's lies beside the file DATA leads to, and is named so.
  struct tCase {
    const char* what;
    std::string lockFile;
    // The lock file as the message spells it. The database's lock path is built from the resolved
    // path and so is absolute; a directory's is built from the path as configured and so stays
    // relative.
    std::string named;
  };
  const tCase cases[] = {
      {"the database's", "routes.dat.lock", (fs::canonical(dir_.path()) / "routes.dat.lock").string()},
      {"a netmail directory's", "netmail/tarnwick.lck", "netmail" + std::string(1, platform::pathSeparator) + "tarnwick.lck"},
  };
  fs::create_directory(dir_ / "netmail");
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A directory standing where the lock file belongs makes opening it fail with EISDIR, which
    // doesn't depend on the permissions of the user running the test.
    fs::create_directory(dir_ / c.lockFile);
    tRunResult unlockable = run("ADDR 2:5020/52\nDATA routes.dat\nMAIL netmail\n");
    EXPECT_EQ(unlockable.status, 1);
    EXPECT_EQ(unlockable.errors, "Can not lock [" + c.named + "]: " + platform::errorText(EISDIR) + "\n");
    EXPECT_FALSE(fs::exists(dir_ / "routes.dat"));
    // The database's lock is taken first, so an obstacle left here would end the next case before
    // it reached the netmail directory's lock.
    fs::remove(dir_ / c.lockFile);
  }
}

// A small netmail directory: a message routed 2:5020/100 -> 2:5020/10 -> us,
// one from a point of 2:5020/100 along the same way, and one from zone 1
// whose first Via line names a point form of its origin.
class NetmailRunTest : public RunTest {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "netmail");
    tMessageFields node;
    node.origNet = 5020;
    node.origNode = 100;
    node.destNet = 5020;
    node.destNode = 52;
    writeFile(dir_ / "netmail" / "1.msg",
              makeMessage(node, bytes("\x01MSGID: 2:5020/100 12345678\rHello\r"
                                            "\x01Via 2:5020/100 @20261201.101010 crashmail\r"
                                            "\x01Via 2:5020/10 @20261201.101011 other\r\0")));
    // FMPT stands in a literal of its own because F is a hex digit and would be drawn into \x01.
    // The line makes the origin 2:5020/100.7 in the statistics, while the header still says
    // 2:5020/100. The upper-case extension checks that such files are scanned as well.
    writeFile(dir_ / "netmail" / "2.MSG",
              makeMessage(node, bytes("\x01" "FMPT 7\rFrom a point\r"
                                            "\x01Via 2:5020/100 @20261201.101010 other\r"
                                            "\x01Via 2:5020/10 @20261201.101011 other\r\0")));
    // The header's 999/999 must give way to the INTL line: the log and the tree are expected to
    // show 1:123/45 as the origin.
    tMessageFields far = node;
    far.origNet = 999;
    far.origNode = 999;
    // This text has no closing NUL, unlike the other two, yet after stamping all three must end in
    // CR and one NUL.
    writeFile(dir_ / "netmail" / "10.msg",
              makeMessage(far, bytes("\x01INTL 2:5020/52 1:123/45\rFar away\r"
                                           "\x01Via 1:123/45.0 @20261201.101010 other\r"
                                           "\x01Via 2:5020/20 @20261201.101011 other\r")));
    writeFile(dir_ / "netmail" / "notes.txt", "not a message");
  }

  // Joins the files in a fixed order, so one comparison shows whether any of them changed. The
  // statistics log and the database are left out and are checked separately.
  std::string snapshot() {
    std::string all;
    for (const char* name : {"1.msg", "2.MSG", "10.msg", "notes.txt"}) all += readFile(dir_ / "netmail" / name) + '|';
    return all;
  }

  // Ends with a line break so that tests can append further lines, such as NOVIA or a second MAIL.
  // The statistics path is relative and leads into the netmail directory, not to the directory the
  // run starts in.
  const std::string configuration =
      "ADDR 2:5020/52\nDATA routes.dat\nMAIL netmail\nSTATISTICS transit.log\nFLAG C crashmail\n";
};

TEST_F(NetmailRunTest, AMistypedAddressEndsTheRunBeforeAnythingIsTouched) {
  const std::string before = snapshot();
  // The last two begin with a complete address: text after it makes the whole value invalid and is
  // neither cut off nor taken for a comment.
  for (const char* address : {"foo bar", "2:5020", "2:5020/52 ; main", "2:5020/52("}) {
    SCOPED_TRACE(address);
    tRunResult result = run(std::string("ADDR ") + address + "\nDATA routes.dat\nMAIL netmail\nSTATISTICS transit.log\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, std::string("ADDR [") + address +
                                 "] is no address (zone:net/node[.point][@domain] or a host name)\n");
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(fs::exists(dir_ / "routes.dat"));
    EXPECT_FALSE(fs::exists(dir_ / "netmail" / "transit.log"));
  }
}

TEST_F(NetmailRunTest, FirstRunStampsCountsAndMergesSecondChangesNothing) {
  const std::string before = snapshot();
  tRunResult first = run(configuration);
  ASSERT_EQ(first.status, 0) << first.errors;
  // The last Via line is the hop nearest to us, so 1.msg gives 52, then 10, then 100. In 10.msg
  // the first Via names 1:123/45.0, which is not the same node as the origin 1:123/45, so the
  // origin hangs one level below it. The [C] comes from the "crashmail" in 1.msg; the other
  // message over the same route, without that word, doesn't remove it.
  EXPECT_EQ(first.output, banner +
                              "\xC0\xC4\xC4" "2:5020/52\n"
                              "   \xC3\xC4\xC4" "2:5020/10\n"
                              "   \xB3  \xC0\xC4\xC4" "2:5020/100 [C]\n"
                              "   \xC0\xC4\xC4" "2:5020/20\n"
                              "      \xC0\xC4\xC4" "1:123/45.0\n"
                              "         \xC0\xC4\xC4" "1:123/45\n");

  for (const char* name : {"1.msg", "2.MSG", "10.msg"}) {
    SCOPED_TRACE(name);
    std::string message = readFile(dir_ / "netmail" / name);
    EXPECT_EQ(countOf(message, "\x01Via 2:5020/52 @"), 1u);
    // Our line is the last one of the text, ended by CR and one NUL.
    std::size_t ours = message.rfind("\x01Via ");
    // The 15 characters are the control byte, "Via", a blank, the nine of the address and another
    // blank.
    EXPECT_EQ(message.compare(ours, 15, "\x01Via 2:5020/52 "), 0);
    const std::string stampEnd = " Tarnwick " + std::string(programVersion) + bytes("\r\0");
    EXPECT_EQ(message.substr(message.size() - stampEnd.size()), stampEnd);
  }
  EXPECT_EQ(readFile(dir_ / "netmail" / "notes.txt"), "not a message");

  std::string log = readTextFile(dir_ / "netmail" / "transit.log");
  EXPECT_EQ(countOf(log, "\n"), 3u);
  // Origin in 15 columns, the header's date right-aligned in 25.
  EXPECT_EQ(log.rfind("2:5020/100            04 Apr 98  23:59:01 - (", 0), 0u) << log;
  EXPECT_NE(log.find("\n2:5020/100.7          04 Apr 98  23:59:01 - ("), std::string::npos) << log;
  EXPECT_NE(log.find("\n1:123/45              04 Apr 98  23:59:01 - ("), std::string::npos) << log;

  const std::string stamped = snapshot();
  const std::string database = readFile(dir_ / "routes.dat");
  // Without this, the comparison after the second run would also hold if the first had stamped
  // nothing.
  EXPECT_NE(stamped, before);
  // The messages now carry our Via line, so this run must treat them as handled: no second stamp,
  // no new statistics lines and an identical database.
  tRunResult second = run(configuration);
  ASSERT_EQ(second.status, 0) << second.errors;
  EXPECT_EQ(second.output, first.output);
  EXPECT_EQ(snapshot(), stamped);
  EXPECT_EQ(readTextFile(dir_ / "netmail" / "transit.log"), log);
  EXPECT_EQ(readFile(dir_ / "routes.dat"), database);
}

// A run that stamped its messages and never saved leaves their stamps in
// DATA.stamps: the next run merges those messages again, touching none of
// them, and ends with the tree a clean run leaves; then the record goes.
TEST_F(NetmailRunTest, TheStampsOfARunThatNeverSavedAreMergedAgain) {
  tRunResult clean = run(configuration);
  ASSERT_EQ(clean.status, 0) << clean.errors;
  const fs::path record = dir_ / "routes.dat.stamps";
  EXPECT_FALSE(fs::exists(record));
  const std::string stamped = snapshot();
  const std::string log = readTextFile(dir_ / "netmail" / "transit.log");
  // The messages' stamps, one a line: a run that crosses a second gives
  // its messages two stamps.
  std::string stamps;
  for (const char* name : {"1.msg", "2.MSG", "10.msg"}) {
    const std::string message = readFile(dir_ / "netmail" / name);
    // The 15 skips the same prefix as in the test above; the stamp then runs from its @ to the
    // next blank.
    const std::size_t stampAt = message.find("\x01Via 2:5020/52 ") + 15;
    stamps += message.substr(stampAt, message.find(' ', stampAt) - stampAt) + "\n";
  }
  const std::string recordPath = (fs::canonical(dir_.path()) / "routes.dat.stamps").string();

  // As the run left it had it been killed before its save: no database yet.
  fs::remove(dir_ / "routes.dat");
  // The leading stamp belongs to none of the three messages, so an entry without a match must do
  // no harm.
  writeFile(record, "@19980404.120000\n" + stamps);
  tRunResult again = run(configuration);
  EXPECT_EQ(again.status, 0) << again.errors;
  EXPECT_EQ(again.output, clean.output);
  EXPECT_EQ(snapshot(), stamped);
  // Merging again restores the routes only: the statistics already hold these messages and must
  // not count them twice.
  EXPECT_EQ(readTextFile(dir_ / "netmail" / "transit.log"), log);
  EXPECT_FALSE(fs::exists(record));

  // A record with a line that is no stamp is heard, and still cleared.
  fs::remove(dir_ / "routes.dat");
  // The bad line costs only itself. The stamps after it still take effect, so the tree is
  // complete, but the status becomes 1.
  writeFile(record, "no stamp\n" + stamps);
  tRunResult damaged = run(configuration);
  EXPECT_EQ(damaged.status, 1);
  EXPECT_EQ(damaged.errors, "Can not open database [routes.dat], will be created\n"
                            "Stamp record [" + recordPath + "] line 1 is no stamp; passed over\n");
  EXPECT_EQ(damaged.output, clean.output);
  EXPECT_FALSE(fs::exists(record));

  // One that cannot be read ends the run before any message is read.
  const std::string database = readFile(dir_ / "routes.dat");
  // A directory in the record's place exists but can't be read as a file. The check below compares
  // only the start of the message and leaves the system's reason open.
  fs::create_directory(record);
  tRunResult unreadable = run(configuration);
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_EQ(unreadable.errors.rfind("Can not read stamp record [" + recordPath + "]: ", 0), 0u) << unreadable.errors;
  EXPECT_EQ(readFile(dir_ / "routes.dat"), database);
  EXPECT_EQ(snapshot(), stamped);
}

// Without a stamp nothing in a message shows that it was handled, so both runs count all three: 2
// x 3 = 6 statistics lines.
TEST_F(NetmailRunTest, NoViaCountsAgainOnEveryRunAndWritesNoMessage) {
  const std::string before = snapshot();
  ASSERT_EQ(run(configuration + "NOVIA\n").status, 0);
  ASSERT_EQ(run(configuration + "NOVIA\n").status, 0);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(countOf(readFile(dir_ / "netmail" / "transit.log"), "\n"), 6u);
}

TEST_F(NetmailRunTest, UnenterableDirectoryTouchesNoMessageAndNoDatabase) {
  // Gives the run below an existing database and log that it could damage.
  ASSERT_EQ(run(configuration).status, 0);
  tMessageFields node;
  node.origNet = 5020;
  node.origNode = 30;
  // The other messages are already stamped and would stay the same in any case; only a new one can
  // show that scanning never began.
  writeFile(dir_ / "netmail" / "11.msg", makeMessage(node, bytes("Hi\r\x01Via 2:5020/30 x\r\0")));
  const std::string messages = snapshot() + readFile(dir_ / "netmail" / "11.msg");
  const std::string database = readFile(dir_ / "routes.dat");
  const std::string log = readFile(dir_ / "netmail" / "transit.log");

  // The missing directory is listed after the good one, so an untouched 11.msg proves that every
  // directory is checked before the first is scanned.
  tRunResult result = run(configuration + "MAIL missing\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, banner);
  EXPECT_EQ(result.errors, "Can not change directory to netmail dir: [missing]: " + platform::errorText(ENOENT) + "\n");
  EXPECT_EQ(snapshot() + readFile(dir_ / "netmail" / "11.msg"), messages);
  EXPECT_EQ(readFile(dir_ / "routes.dat"), database);
  EXPECT_EQ(readFile(dir_ / "netmail" / "transit.log"), log);
}

TEST_F(NetmailRunTest, RelativeDirectoriesAndStatisticsResolvePerDirectory) {
  fs::create_directories(dir_ / "second");
  // Copied before any run, so it's still unstamped and counts as new in its own directory.
  fs::copy_file(dir_ / "netmail" / "1.msg", dir_ / "second" / "5.msg");
  // "second/" must be resolved from the starting directory even though netmail is worked on first,
  // and the trailing separator must do no harm. The relative statistics path gives each directory
  // its own log, with three lines and one.
  tRunResult result = run(configuration + "MAIL second/\n");
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(countOf(readFile(dir_ / "netmail" / "transit.log"), "\n"), 3u);
  EXPECT_EQ(countOf(readFile(dir_ / "second" / "transit.log"), "\n"), 1u);
  EXPECT_EQ(countOf(readFile(dir_ / "second" / "5.msg"), "\x01Via 2:5020/52 @"), 1u);
}

}  // namespace

// The bundled sample node gives the same tree on every system; text comes
// out with the system's line ends (readTextFile and runProgram read them
// back, so a bare LF on Windows would show).
TEST(SampleNode, RunsToItsTree) {
  tTempDir dir;
  // The run writes into its directory, so it works on a copy and the sample in the source tree
  // stays as it is.
  fs::copy(fs::path(TARNWICK_SOURCE_DIR) / "examples" / "sample", dir.path(), fs::copy_options::recursive);
  tRunResult result = runProgram(TARNWICK_BINARY, {TARNWICK_BINARY, "tarnwick.cfg"}, dir.path(), {{"TZ"}});
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.errors, "Can not open database [routes.dat], will be created\n");
  // The sample asks for UTF-8 box-drawing characters.
  const std::string branch = "\u251C\u2500\u2500", last = "\u2514\u2500\u2500", bar = "\u2502";
  // Each level adds three columns: a bar where the ancestor has later siblings, blanks where it
  // was the last. 1:229/426 therefore stands behind two bars, for 2:2/20 and 1:1/2, and then
  // blanks for 1:229/0.
  EXPECT_EQ(result.output, banner + last + "2:4650/17 [T]\n" +
                               "   " + last + "2:4650/100 [T]\n" +
                               "      " + branch + "2:2/20 [H]\n" +
                               "      " + bar + "  " + branch + "1:1/2\n" +
                               "      " + bar + "  " + bar + "  " + last + "1:229/0\n" +
                               "      " + bar + "  " + bar + "     " + last + "1:229/426\n" +
                               "      " + bar + "  " + last + "3:633/0 [H]\n" +
                               "      " + bar + "     " + last + "3:633/280 [H]\n" +
                               "      " + branch + "2:4650/23 [H]\n" +
                               "      " + bar + "  " + last + "2:4650/23.5 [H]\n" +
                               "      " + branch + "2:4650/42\n" +
                               "      " + last + "2:4650/900 [H]\n" +
                               "         " + last + "gate.example.org [G]\n");
  std::string log = readTextFile(dir / "netmail" / "transit.log");
  EXPECT_EQ(countOf(log, "\n"), 6u) << log;
  EXPECT_EQ(log.find("<bare LF>"), std::string::npos) << log;
  // The 11 characters of the origin are padded to 15, a blank follows, and the 19 of the date are
  // right-aligned in 25, which leaves 4 + 1 + 6 = 11 blanks between them.
  EXPECT_EQ(log.rfind("2:4650/23.5           12 Mar 24  09:41:07 - (", 0), 0u) << log;
}
