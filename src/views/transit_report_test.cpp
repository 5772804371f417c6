/*
 * Summarises small transit logs and checks the figures, then the text and JSON written from them.
 * The hand-made log serves the tests that need several networks and a skewed message, two
 * generated lines serve the comparison of whole outputs, and a summary that was fed nothing shows
 * what stands in for missing figures.
 */
#include "views/transit_report.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "netmail/transit_test_log.h"
#include "views/view_test_support.h"

namespace {

using transit_testing::handMadeLog;
using transit_testing::summarise;

TEST(TransitReportTest, HandMadeLogIsExact) {
  tTransitSummary summary = summarise(handMadeLog);
  std::vector<const tNetworkFigures*> networks = summary.networks();
  // The lines below index the list, so the test stops here if its size is wrong.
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
  // A quantile is one of the measured times, not an average: of four sorted values 0.5 gives the
  // second, 90, and 0.9 the fourth, 93784.
  EXPECT_EQ(fidonet.times.quantile(0.5), 90u);
  EXPECT_EQ(fidonet.times.quantile(0.9), 93784u);
  EXPECT_EQ(fidonet.times.maximum(), 93784u);
  EXPECT_EQ(transitCells(fidonet),
            (std::vector<std::string>{"4", "0 d 00:00:30", "0 d 00:01:30", "1 d 02:03:04", "1 d 02:03:04",
                                      "1998-04-02 12:00:00", "1998-04-05 08:00:00", "1"}));

  const tNetworkFigures& total = summary.total();
  // Four from 2:5020 and one from each of the other three networks; the skewed message is counted
  // apart.
  EXPECT_EQ(total.times.count(), 7u);
  EXPECT_EQ(total.clockSkew, 1u);
  // The fourth of the seven sorted times 30, 90, 600, 3600, 4000, 7200 and 93784.
  EXPECT_EQ(total.times.quantile(0.5), 3600u);
  EXPECT_EQ(summary.unreadableLines(), 1u);
  // The undated message counts as transit but gives no date.
  EXPECT_EQ(*total.firstDate, *fidonet.firstDate);
  // Cells count from 0 without the network name: 5 is the first message date and 6 the last.
  EXPECT_EQ(transitCells(*networks[0])[6], "1999-01-01 00:00:00");
  EXPECT_EQ(transitCells(*networks[3])[5], "-");

  // 30 below a minute; 90 below 5 minutes; 600 below 15; 3600, 4000 and
  // 7200 from an hour to 6; 93784 from a day to 3.
  std::array<std::uint64_t, transitHistogramBuckets> expected{};
  // Buckets not set here must be 0, among them 3 and 5. Those set add up to 7, the total's count,
  // so the skewed message is in none.
  expected[0] = 1;
  expected[1] = 1;
  expected[2] = 1;
  expected[4] = 3;
  expected[6] = 1;
  EXPECT_EQ(summary.histogram(), expected);
}

TEST(TransitReportTest, TextTableAndJson) {
  // Two systems of one net, so they share the row 2:5020, and that row has the same figures as the
  // total. The final "x" is the one unreadable line.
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
  // The quotes in the path check that names are escaped in JSON.
  std::string json = view_testing::capture(
      [&](tOutputBuffer& out) { writeTransitJson(summary, {"/var/log/\"t\".log"}, std::nullopt, out); });
  // No top was given, so there is no otherNetworks member.
  EXPECT_EQ(json,
            "{\"logs\":[\"/var/log/\\\"t\\\".log\"],\n"
            "\"total\":{\"network\":\"total\",\"messages\":2,\"minimum\":90,\"median\":90,\"p90\":93784,"
            "\"maximum\":93784,\"firstDate\":\"1998-04-04 23:59:01\",\"lastDate\":\"1998-04-05 00:00:00\","
            "\"clockSkew\":0},\n\"networks\":[\n"
            "{\"network\":\"2:5020\",\"messages\":2,\"minimum\":90,\"median\":90,\"p90\":93784,\"maximum\":93784,"
            "\"firstDate\":\"1998-04-04 23:59:01\",\"lastDate\":\"1998-04-05 00:00:00\",\"clockSkew\":0}],\n"
            "\"unreadableLines\":1}\n");
}

TEST(TransitReportTest, BusiestNetworksFirstTheRestSummedUp) {
  tTransitSummary summary = summarise(handMadeLog);
  std::vector<std::string> order;
  for (const tNetworkFigures* figures : summary.busiestNetworks()) order.push_back(figures->network);
  // 2:5020 has five messages with its skewed one; the others one each, in
  // zone and net order.
  EXPECT_EQ(order, (std::vector<std::string>{"2:5020", "1:2", "2:463", "unknown"}));
  // With two shown, 2:463 and unknown are left, one message each. The searches below start with a
  // line break so that they match only at the start of a line.
  std::string text = view_testing::capture([&](tOutputBuffer& out) { writeTransitText(summary, 2, out); });
  EXPECT_NE(text.find("\nTotal "), std::string::npos) << text;
  EXPECT_NE(text.find("\n1:2 "), std::string::npos) << text;
  EXPECT_EQ(text.find("\n2:463 "), std::string::npos) << text;
  EXPECT_NE(text.find("\n2 more networks: 2 messages\n"), std::string::npos) << text;
  // With one shown, the other three networks hold one message each. The name is searched for with
  // its quotes, so that only the whole string matches.
  std::string json = view_testing::capture([&](tOutputBuffer& out) { writeTransitJson(summary, {}, 1, out); });
  EXPECT_NE(json.find("\"otherNetworks\":{\"networks\":3,\"messages\":3}"), std::string::npos) << json;
  EXPECT_EQ(json.find("\"1:2\""), std::string::npos) << json;
}

TEST(TransitReportTest, EmptyLogGivesAnEmptyTable) {
  // No line was ever added, so there are no networks and just the total is written.
  tTransitSummary summary;
  std::string json =
      view_testing::capture([&](tOutputBuffer& out) { writeTransitJson(summary, {}, std::nullopt, out); });
  EXPECT_NE(json.find("\"total\":{\"network\":\"total\",\"messages\":0,\"minimum\":null"), std::string::npos) << json;
  std::string text =
      view_testing::capture([&](tOutputBuffer& out) { writeTransitText(summary, std::nullopt, out); });
  // The headings set the widths here: "0" is right-aligned under the eight letters of Messages and
  // "-" under the seven of Minimum.
  EXPECT_NE(text.find("\nTotal           0        -"), std::string::npos) << text;
}

}  // namespace
