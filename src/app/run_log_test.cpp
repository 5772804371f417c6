#include "app/run_log.h"

#include <gtest/gtest.h>

#include "app/test_support.h"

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
    events.push_back(line.substr(line.find("] ") + 2));
    start = end + 1;
  }
  return events;
}

TEST(RunLog, WritesEveryReasonAndTheMessagesHeardBeforeItOpened) {
  tTempDir dir;
  const std::string path = (dir / "run.log").string();
  tRunLog log;
  log.heard("Unrecognized string [x]\n");
  log.open(path, "node.cfg");
  log.heard("first line\nsecond line\n");
  tScanCounts counts;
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
  EXPECT_EQ(events[0], "start, version 0.0.3, configuration node.cfg");
  EXPECT_EQ(events[1], "Unrecognized string [x]");
  EXPECT_EQ(events[2], "first line");
  EXPECT_EQ(events[3], "second line");
  EXPECT_EQ(events[4], "netmail [/spool/netmail]: 3 new, 0 handled before, 5 passed over "
                       "(1 could not be opened, 2 not a message, 1 highwater record, 1 changed since it was read)");
  EXPECT_EQ(events[5], "netmail [second]: 0 new, 0 handled before, 0 passed over");
  EXPECT_EQ(events[6], "routes: 4 added, 1 refreshed, 5 expired, 6 flag marks expired");
  EXPECT_EQ(events[7], "database not saved");
  EXPECT_EQ(events[8].rfind("end, status 1, 0.", 0), 0u) << events[8];
}

}  // namespace
