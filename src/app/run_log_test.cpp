/*
 * Drives a tRunLog through the calls a run makes, with a real file in a temporary directory, and
 * compares what was written. The first test follows one complete run and checks the wording, order
 * and count of its events. The second caps how far the file may grow and runs the same kind of
 * sequence in a child process, so the limit does not bind the test program itself.
 */
#include "app/run_log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "app/test_support.h"
#include "platform/test_platform.h"
#include "support/version.h"

namespace {

using testing_support::readFile;
using testing_support::readTextFile;
using testing_support::tTempDir;

// The events of a log, without their date, time and tarnwick[PID] prefix.
std::vector<std::string> eventsOf(const std::string& text) {
  std::vector<std::string> events;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    // The first "] " ends the prefix, so brackets later in the line, as in "string [x]", stay in
    // the event.
    events.push_back(line.substr(line.find("] ") + 2));
    // Relies on a newline ending the text: start then lands on text.size() after the last line and
    // the loop stops.
    start = end + 1;
  }
  return events;
}

TEST(RunLog, WritesEveryReasonAndTheMessagesHeardBeforeItOpened) {
  tTempDir dir;
  const std::string path = (dir / "run.log").string();
  tRunLog log;
  // Heard before a file is open, so the log has to hold it; it is expected after the start line,
  // as event 1.
  log.heard("Unrecognized string [x]\n");
  log.open(path, "node.cfg");
  log.heard("first line\nsecond line\n");
  tScanCounts counts;
  // The counted messages are the "3 new"; the other four outcomes add up to the 5 passed over, 1 +
  // 2 + 1 + 1.
  counts[tMessageOutcome::counted] = 3;
  counts[tMessageOutcome::unopenable] = 1;
  counts[tMessageOutcome::notMessage] = 2;
  counts[tMessageOutcome::highwater] = 1;
  counts[tMessageOutcome::changedSinceRead] = 1;
  log.directoryScanned("/spool/netmail", counts);
  log.directoryScanned("second", tScanCounts{});
  tExpiryCounts expiry;
  expiry.nodesRemoved = 5;
  expiry.marksRemoved = 6;
  log.routesKept(4, 1, expiry);
  log.finish(1);

  std::vector<std::string> events = eventsOf(readTextFile(path));
  ASSERT_EQ(events.size(), 9u) << readFile(path);
  EXPECT_EQ(events[0], "start, version " + std::string(programVersion) + ", configuration node.cfg");
  EXPECT_EQ(events[1], "Unrecognized string [x]");
  EXPECT_EQ(events[2], "first line");
  EXPECT_EQ(events[3], "second line");
  EXPECT_EQ(events[4], "netmail [/spool/netmail]: 3 new, 0 handled before, 5 passed over "
                       "(1 could not be opened, 2 not a message, 1 highwater record, 1 changed since it was read)");
  EXPECT_EQ(events[5], "netmail [second]: 0 new, 0 handled before, 0 passed over");
  EXPECT_EQ(events[6], "routes: 4 added, 1 refreshed, 5 expired, 6 flag marks expired");
  EXPECT_EQ(events[7], "database not saved");
  // Searching backwards from position 0 makes this a prefix test, so the digits after "0." may
  // differ between runs.
  EXPECT_EQ(events[8].rfind("end, status 1, 0.", 0), 0u) << events[8];
}

// A log on a full disk (here: past the file-size limit) says so once on the
// error stream, though it hears that message too, and takes no more lines.
TEST(RunLog, ALineThatCannotBeWrittenIsReportedOnceAndFailsTheRun) {
  struct tCase {
    const char* what;
    std::uint64_t room;  // bytes the log may still grow by
  };
  const tCase cases[] = {{"the start line", 0}, {"a line after the start", 100}};
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.what);
    tTempDir dir;
    const std::string path = (dir / "run.log").string();
    const std::string earlier(4000, 'x');
    testing_support::writeFile(path, earlier + "\n");
    platform::testing::tChildSetup setup;
    // The limit covers the whole file: 4001 bytes already there plus the room. With 0 not even the
    // start line fits; with 100 the directory line, over 100 bytes by itself, cannot.
    setup.fileSizeLimit = earlier.size() + 1 + c.room;
    std::optional<platform::testing::tChildResult> child = platform::testing::runInChild(setup, [&path] {
      tRunLog log;
      platform::tErrorTap tap(log);
      log.open(path, "node.cfg");
      tScanCounts counts;
      counts[tMessageOutcome::counted] = 3;
      log.directoryScanned("/spool/netmail/with/a/long/name/to/fill/the/room/that/is/left", counts);
      platform::printError("heard after the failure\n");
      log.finish(0);
      return log.writeFailed() ? 0 : 1;
    });
    if (!child) GTEST_SKIP() << platform::testing::whyNoChildProcess();
    EXPECT_EQ(child->status, 0) << "1: the failure went unnoticed";
    EXPECT_EQ(child->errors, "Can not write log file " + path + ": " + std::strerror(EFBIG) +
                                 "\nheard after the failure\n");
  }
}

}  // namespace
