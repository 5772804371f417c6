/*
 * Writes the transit section as HTML into the caller's string: warnings for missing logs, a table
 * of the total and the busiest networks, the remaining networks as folded text, and an SVG
 * histogram. appendTransitSection sets that order and hands one summary to appendTable and
 * appendHistogram, which share nothing else. Names and cells pass through the HTML helpers, while
 * bucket labels are built already escaped and go in as they are.
 */
#include "views/page_transit.h"

#include <algorithm>
#include <vector>

#include "views/html_text.h"
#include "views/transit_report.h"
#include "support/format.h"

namespace {

// The cells come in the order of transitCells and the header row in that of transitHeadings, so
// the two must agree or figures end up under the wrong heading.
void appendRow(std::string& out, std::string_view name, const tNetworkFigures& figures) {
  out.append("<tr><td>");
  appendHtmlName(out, name);
  out.append("</td>");
  for (const std::string& cell : transitCells(figures)) {
    out.append("<td class=\"number\">");
    appendHtmlText(out, cell);
    out.append("</td>");
  }
  out.append("</tr>\n");
}

void appendTable(const tTransitSummary& summary, std::string& out) {
  // Narrow screens scroll the table instead of the page.
  out.append("<div class=\"wide\"><table>\n<tr><th>Network</th>");
  for (const std::string& heading : transitHeadings()) {
    out.append("<th>");
    appendHtmlText(out, heading);
    out.append("</th>");
  }
  out.append("</tr>\n");
  appendRow(out, "Total", summary.total());
  // One order serves both parts: with 53 networks, the first 50 become rows and the last 3 are
  // folded.
  std::vector<const tNetworkFigures*> networks = summary.busiestNetworks();
  for (std::size_t i = 0; i < networks.size() && i < pageTableNetworks; ++i) {
    appendRow(out, networks[i]->network, *networks[i]);
  }
  out.append("</table></div>\n");
  if (networks.size() <= pageTableNetworks) return;
  // The quiet networks as one aligned text table: every figure is on the
  // page, at a fraction of a table's weight.
  std::vector<const tNetworkFigures*> rest(networks.begin() + pageTableNetworks, networks.end());
  out.append(formatText("<details class=\"rest\"><summary>%zu more networks, with fewer messages</summary>\n<pre>",
                        rest.size()));
  std::string table;
  appendTransitTable(rest, nullptr, table);
  // Each line is escaped by itself and its newline put back by hand. The table must end with a
  // newline: without one, find gives npos, end + 1 wraps to 0 and the loop starts over.
  for (std::size_t start = 0; start < table.size();) {
    std::size_t end = table.find('\n', start);
    appendHtmlName(out, std::string_view(table).substr(start, end - start));
    out.push_back('\n');
    start = end + 1;
  }
  out.append("</pre></details>\n");
}

// A bucket edge in the unit that reads best; every edge is a whole one.
std::string shortDuration(std::uint32_t seconds) {
  // A value on a limit takes the larger unit, so 3600 gives 1 h and not 60 min. The divisions drop
  // any remainder.
  if (seconds < 3600) return formatText("%u min", seconds / 60);
  if (seconds < 86400) return formatText("%u h", seconds / 3600);
  return formatText("%u d", seconds / 86400);
}

// As text for both HTML and the SVG's XML, which knows no named entity
// but its five: "&lt; 1 min", "1 min \u2013 5 min", "\u2265 30 d" in UTF-8.
std::string bucketLabel(std::size_t bucket) {
  // The first and last buckets are open on one side; bucket i between them runs from edge i - 1 to
  // edge i, so there must be one more bucket than edges.
  if (bucket == 0) return "&lt; " + shortDuration(transitHistogramEdges[0]);
  if (bucket == transitHistogramBuckets - 1) return "\xE2\x89\xA5 " + shortDuration(transitHistogramEdges.back());
  return shortDuration(transitHistogramEdges[bucket - 1]) + " \xE2\x80\x93 " + shortDuration(transitHistogramEdges[bucket]);
}

void appendHistogram(const tTransitSummary& summary, std::string& out) {
  constexpr int barWidth = 56;
  constexpr int plotHeight = 160;
  constexpr int top = 20;
  constexpr int labelSpace = 70;
  const auto& counts = summary.histogram();
  // At least 1, so that a summary without messages still has a divisor and draws bars of height 0.
  std::uint64_t highest = std::max<std::uint64_t>(1, *std::max_element(counts.begin(), counts.end()));
  int width = barWidth * static_cast<int>(counts.size()) + 20;
  out.append(formatText("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" role=\"img\" "
                        "aria-label=\"Histogram of transit times\">\n",
                        width, top + plotHeight + labelSpace));
  out.append(formatText("<line x1=\"10\" y1=\"%d\" x2=\"%d\" y2=\"%d\" class=\"axis\"/>\n", top + plotHeight,
                        width - 10, top + plotHeight));
  for (std::size_t i = 0; i < counts.size(); ++i) {
    // Scaled to the fullest bucket and cut to whole pixels: with 200 as the highest count, 50
    // gives 40 of the 160. A tiny share can come out as 0, and then the number above the bar still
    // shows it.
    int height = static_cast<int>(static_cast<double>(counts[i]) / static_cast<double>(highest) * plotHeight);
    int x = 10 + barWidth * static_cast<int>(i);
    const std::string label = bucketLabel(i);
    out.append(formatText("<g><title>%s: %llu</title>", label.c_str(), static_cast<unsigned long long>(counts[i])));
    out.append(formatText("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\"/>", x + 6, top + plotHeight - height,
                          barWidth - 12, height));
    if (counts[i] > 0) {
      out.append(formatText("<text x=\"%d\" y=\"%d\" text-anchor=\"middle\">%llu</text>", x + barWidth / 2,
                            top + plotHeight - height - 4, static_cast<unsigned long long>(counts[i])));
    }
    // Anchored at its end and turned by -45 degrees, the label finishes under its bar and runs
    // down to the left into labelSpace.
    out.append(formatText("<text transform=\"translate(%d,%d) rotate(-45)\" text-anchor=\"end\">%s</text></g>\n",
                          x + barWidth / 2 + 4, top + plotHeight + 14, label.c_str()));
  }
  out.append("</svg>\n");
}

}  // namespace

void appendTransitSection(const tTransitSummary* summary, std::string& out) {
  out.append("<h2 id=\"transit\">Transit times</h2>\n");
  if (summary == nullptr) {
    out.append("<p>No statistics log is configured.</p>\n");
    return;
  }
  for (const std::string& log : summary->missingLogs()) {
    out.append("<p class=\"warning\">Statistics log [");
    appendHtmlName(out, log);
    out.append("] does not exist yet.</p>\n");
  }
  appendTable(*summary, out);
  const std::uint64_t unreadable = summary->unreadableLines();
  out.append(formatText("<p>Messages dated in the future (clock skew) are counted apart; "
                        "%llu log %s could not be read.</p>\n",
                        static_cast<unsigned long long>(unreadable), unreadable == 1 ? "line" : "lines"));
  out.append("<h3>Transit times of all messages</h3>\n");
  appendHistogram(*summary, out);
}
