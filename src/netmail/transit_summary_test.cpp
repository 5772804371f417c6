#include "netmail/transit_summary.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "netmail/time_stamps.h"
#include "netmail/transit_test_log.h"

namespace {

using transit_testing::handMadeLog;
using transit_testing::summarise;

TEST(TransitSummaryTest, SinceCountsOnlyMessagesDatedFromThen) {
  platform::tCalendarTime from{};
  from.year = 1998;
  from.month = 4;
  from.day = 4;
  from.hour = 23;
  from.minute = 59;
  from.second = 1;
  // From the second of the first line on: 90, 30 and the skewed message of
  // 2:5020, 600 of 1:2, 3600 of 2:463; not the undated one, not the
  // earlier ones.
  tTransitSummary summary = summarise(handMadeLog, messageClockOf(from));
  EXPECT_EQ(summary.total().times.count(), 4u);
  EXPECT_EQ(summary.total().clockSkew, 1u);
  EXPECT_EQ(summary.total().times.minimum(), 30u);
  EXPECT_EQ(summary.total().times.maximum(), 3600u);
  EXPECT_EQ(summary.networks().size(), 3u);
  EXPECT_EQ(summary.unreadableLines(), 1u);
}

TEST(TransitSummaryTest, LogFileIsReadLineByLineWhateverItsPieces) {
  // Lines across the reader's pieces, CRLF line ends, an overlong line of
  // valid-looking text, and a last line without its line end.
  std::string good = formatTransitLine("2:5020/52", "04 Apr 98  23:59:01", 90);
  std::string crlf = good.substr(0, good.size() - 1) + "\r\n";
  std::string content;
  for (int i = 0; i < 3000; ++i) content += i % 2 == 0 ? good : crlf;
  content += std::string(70000, 'x') + good;
  content += good.substr(0, good.size() - 1);
  std::string path = testing::TempDir() + "transit_summary_test.log";
  {
    platform::tFile out;
    ASSERT_TRUE(out.open(path, "wb"));
    ASSERT_TRUE(out.write(content));
    ASSERT_EQ(out.close(), 0);
  }
  tTransitSummary summary;
  platform::tFile log;
  ASSERT_TRUE(log.open(path, "rt"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(readTransitLog(log, "t.log", summary), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Line 3001 of [t.log] is no statistics line\n");
  EXPECT_EQ(summary.total().times.count(), 3001u);
  EXPECT_EQ(summary.unreadableLines(), 1u);
  std::remove(path.c_str());
}

}  // namespace
