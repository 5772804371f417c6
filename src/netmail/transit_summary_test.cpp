#include "netmail/transit_summary.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "netmail/time_stamps.h"
#include "netmail/transit_report.h"
#include "routes/view_test_support.h"

namespace {

// A hand-made log: three networks, a message dated in the future, a line
// in neither form.
const std::string handMadeLog = formatTransitLine("2:5020/52", "04 Apr 98  23:59:01", 90) +
                                formatTransitLine("2:5020/10.1", "03 Apr 98  10:00:00", 93784) +
                                formatTransitLine("2:5020/52", "05 APR 98  08:00:00", 30) +
                                formatTransitLine("1:2/3", "01 Jan 99  00:00:00", 600) +
                                "garbage that is no line\n" +
                                formatTransitLine("2:5020/52", "06 Apr 98  00:00:00", 0xFFFFFFC4) +
                                formatTransitLine("2:463/68", "04 Apr 98  23:59:01", 3600) +
                                formatTransitLine("", "not a date", 7200) +
                                formatTransitLine("2:5020/52", "02 Apr 98  12:00:00", 4000);

tTransitSummary summarise(const std::string& log, std::optional<std::int64_t> since = std::nullopt) {
  tTransitSummary summary(since);
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    summary.add(std::string_view(log).substr(start, end + 1 - start));
    start = end + 1;
  }
  return summary;
}

TEST(TransitSummaryTest, HandMadeLogIsExact) {
  tTransitSummary summary = summarise(handMadeLog);
  std::vector<const tNetworkFigures*> networks = summary.networks();
  ASSERT_EQ(networks.size(), 4u);
  EXPECT_EQ(networks[0]->network, "1:2");
  EXPECT_EQ(networks[1]->network, "2:463");
  EXPECT_EQ(networks[2]->network, "2:5020");
  EXPECT_EQ(networks[3]->network, "unknown");

  const tNetworkFigures& fidonet = *networks[2];
  // 30, 90, 4000, 93784; the future-dated message is skew, not transit.
  EXPECT_EQ(fidonet.times.count(), 4u);
  EXPECT_EQ(fidonet.clockSkew, 1u);
  EXPECT_EQ(fidonet.times.minimum(), 30u);
  EXPECT_EQ(fidonet.times.quantile(0.5), 90u);
  EXPECT_EQ(fidonet.times.quantile(0.9), 93784u);
  EXPECT_EQ(fidonet.times.maximum(), 93784u);
  EXPECT_EQ(transitCells(fidonet),
            (std::vector<std::string>{"4", "0 d 00:00:30", "0 d 00:01:30", "1 d 02:03:04", "1 d 02:03:04",
                                      "1998-04-02 12:00:00", "1998-04-05 08:00:00", "1"}));

  const tNetworkFigures& total = summary.total();
  EXPECT_EQ(total.times.count(), 7u);
  EXPECT_EQ(total.clockSkew, 1u);
  EXPECT_EQ(total.times.quantile(0.5), 3600u);
  EXPECT_EQ(summary.unreadableLines(), 1u);
  // The undated message counts as transit but gives no date.
  EXPECT_EQ(*total.firstDate, *fidonet.firstDate);
  EXPECT_EQ(transitCells(*networks[0])[6], "1999-01-01 00:00:00");
  EXPECT_EQ(transitCells(*networks[3])[5], "-");

  // 30 below a minute; 90 below 5 minutes; 600 below 15; 3600, 4000 and
  // 7200 from an hour to 6; 93784 from a day to 3.
  std::array<std::uint64_t, transitHistogramBuckets> expected{};
  expected[0] = 1;
  expected[1] = 1;
  expected[2] = 1;
  expected[4] = 3;
  expected[6] = 1;
  EXPECT_EQ(summary.histogram(), expected);
}

TEST(TransitSummaryTest, TextTableAndJson) {
  tTransitSummary summary = summarise(formatTransitLine("2:5020/52", "04 Apr 98  23:59:01", 90) +
                                      formatTransitLine("2:5020/1", "05 Apr 98  00:00:00", 93784) + "x\n");
  std::string text =
      view_testing::capture([&](tOutputBuffer& out) { writeTransitText(summary, std::nullopt, out); });
  EXPECT_EQ(text,
            "Network  Messages       Minimum        Median           90%       Maximum  First message        "
            "Last message         Clock skew\n"
            "Total           2  0 d 00:01:30  0 d 00:01:30  1 d 02:03:04  1 d 02:03:04  1998-04-04 23:59:01  "
            "1998-04-05 00:00:00           0\n"
            "2:5020          2  0 d 00:01:30  0 d 00:01:30  1 d 02:03:04  1 d 02:03:04  1998-04-04 23:59:01  "
            "1998-04-05 00:00:00           0\n"
            "Unreadable lines: 1\n");
  std::string json = view_testing::capture(
      [&](tOutputBuffer& out) { writeTransitJson(summary, {"/var/log/\"t\".log"}, std::nullopt, out); });
  EXPECT_EQ(json,
            "{\"logs\":[\"/var/log/\\\"t\\\".log\"],\n"
            "\"total\":{\"network\":\"total\",\"messages\":2,\"minimum\":90,\"median\":90,\"p90\":93784,"
            "\"maximum\":93784,\"firstDate\":\"1998-04-04 23:59:01\",\"lastDate\":\"1998-04-05 00:00:00\","
            "\"clockSkew\":0},\n\"networks\":[\n"
            "{\"network\":\"2:5020\",\"messages\":2,\"minimum\":90,\"median\":90,\"p90\":93784,\"maximum\":93784,"
            "\"firstDate\":\"1998-04-04 23:59:01\",\"lastDate\":\"1998-04-05 00:00:00\",\"clockSkew\":0}],\n"
            "\"unreadableLines\":1}\n");
}

TEST(TransitSummaryTest, BusiestNetworksFirstTheRestSummedUp) {
  tTransitSummary summary = summarise(handMadeLog);
  std::vector<std::string> order;
  for (const tNetworkFigures* figures : summary.busiestNetworks()) order.push_back(figures->network);
  // 2:5020 has five messages with its skewed one; the others one each, in
  // zone and net order.
  EXPECT_EQ(order, (std::vector<std::string>{"2:5020", "1:2", "2:463", "unknown"}));
  std::string text = view_testing::capture([&](tOutputBuffer& out) { writeTransitText(summary, 2, out); });
  EXPECT_NE(text.find("\nTotal "), std::string::npos) << text;
  EXPECT_NE(text.find("\n1:2 "), std::string::npos) << text;
  EXPECT_EQ(text.find("\n2:463 "), std::string::npos) << text;
  EXPECT_NE(text.find("\n2 more networks: 2 messages\n"), std::string::npos) << text;
  std::string json = view_testing::capture([&](tOutputBuffer& out) { writeTransitJson(summary, {}, 1, out); });
  EXPECT_NE(json.find("\"otherNetworks\":{\"networks\":3,\"messages\":3}"), std::string::npos) << json;
  EXPECT_EQ(json.find("\"1:2\""), std::string::npos) << json;
}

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
  readTransitLog(log, "t.log", summary);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Line 3001 of [t.log] is no statistics line\n");
  EXPECT_EQ(summary.total().times.count(), 3001u);
  EXPECT_EQ(summary.unreadableLines(), 1u);
  std::remove(path.c_str());
}

TEST(TransitSummaryTest, EmptyLogGivesAnEmptyTable) {
  tTransitSummary summary;
  std::string json =
      view_testing::capture([&](tOutputBuffer& out) { writeTransitJson(summary, {}, std::nullopt, out); });
  EXPECT_NE(json.find("\"total\":{\"network\":\"total\",\"messages\":0,\"minimum\":null"), std::string::npos) << json;
  std::string text =
      view_testing::capture([&](tOutputBuffer& out) { writeTransitText(summary, std::nullopt, out); });
  EXPECT_NE(text.find("\nTotal           0        -"), std::string::npos) << text;
}

}  // namespace
