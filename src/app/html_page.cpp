/*
 * Writes the route tree, the flag rules and the transit statistics as one HTML page with its style
 * and its SVG histogram inside, so that it needs no other file. writeNodePage is the entry: it
 * appends the parts to one output buffer in the order in which they appear on the page. Names,
 * addresses, patterns and table cells pass through appendHtmlText, which turns raw bytes into text
 * that cannot act as markup. The tree is walked with an explicit stack, and the tags that
 * openTreeNode leaves open are closed by writeTree.
 */
#include "app/html_page.h"

#include <algorithm>
#include <vector>

#include "netmail/transit_report.h"
#include "routes/route_loops.h"
#include "support/calendar.h"
#include "support/format.h"
#include "support/version.h"

namespace {

// Copied into the page's style element as it stands. Its class names are the ones written by the
// functions below, so a name must be changed in both places.
constexpr std::string_view pageStyle = R"(
body { font-family: sans-serif; margin: 1.5em; color: #222; background: #fff; }
h1 { font-size: 1.5em; }
h2 { font-size: 1.2em; margin-top: 1.5em; border-bottom: 1px solid #ccc; }
.made { color: #666; }
ul.tree, ul.tree ul { list-style: none; margin: 0; padding-left: 1.2em; }
ul.tree { padding-left: 0; }
ul.tree li { margin: 0.1em 0; }
ul.tree ul { border-left: 1px dotted #999; }
.leaf { padding-left: 1.1em; }
.name { font-family: monospace; }
.seen { color: #666; font-size: 0.9em; }
.flags { color: #05a; font-family: monospace; }
.loop .name { color: #b00; font-weight: bold; }
.loopmark { color: #fff; background: #b00; border-radius: 3px; padding: 0 0.3em; font-size: 0.8em; }
.wide { overflow-x: auto; }
table { border-collapse: collapse; }
th, td { padding: 0.2em 0.6em; border-bottom: 1px solid #ddd; }
td.number { text-align: right; font-family: monospace; white-space: nowrap; }
dl.legend dt { font-family: monospace; font-weight: bold; float: left; clear: left; width: 2em; }
dl.legend dd { font-family: monospace; margin-left: 2.5em; }
svg text { font-family: sans-serif; font-size: 11px; }
)";

// Marks appear twice: their letters in brackets, and letters with dates in the tooltip. Marks A
// and B give [AB] with a title such as "A 2024-01-05, B 2024-02-10".
void appendNodeLabel(std::string& out, const tRouteNode& node, bool loop) {
  out.append("<span class=\"name\">");
  appendHtmlText(out, node.name.empty() ? std::string_view("(no name)") : std::string_view(node.name));
  out.append("</span> <span class=\"seen\">").append(isoDateOfDayNumber(node.lastSeen)).append("</span>");
  if (node.markCount() > 0) {
    std::string title;
    std::string letters;
    for (std::int32_t i = 0; i < node.markCount(); ++i) {
      const tFlagMark& mark = *node.mark(i);
      if (i > 0) title.append(", ");
      title.push_back(mark.letter);
      title.append(" ").append(isoDateOfDayNumber(mark.lastSeen));
      letters.push_back(mark.letter);
    }
    out.append(" <span class=\"flags\" title=\"");
    // The letters are configured bytes and may be a quote or an ampersand; unescaped, a quote
    // would end the title attribute early.
    appendHtmlText(out, title);
    out.append("\">[");
    appendHtmlText(out, letters);
    out.append("]</span>");
  }
  if (loop) out.append(" <span class=\"loopmark\">loop</span>");
}

// One list that is still open in the output: the node it belongs to, not owned, and the index of
// the child to write next.
struct tPageFrame {
  const tRouteNode* node;
  std::int32_t nextChild;
};

// A node without children is written complete. For one with children the item, its details element
// and the inner list stay open, and the caller must close them after the last child; writeTree
// does so when it removes the node's frame.
void openTreeNode(std::string& out, const tRouteNode& node, bool loop, bool open) {
  const char* loopClass = loop ? " class=\"loop\"" : "";
  if (node.childCount() == 0) {
    out.append("<li").append(loopClass).append("><span class=\"leaf\">");
    appendNodeLabel(out, node, loop);
    out.append("</span></li>\n");
    return;
  }
  out.append("<li").append(loopClass).append(open ? "><details open><summary>" : "><details><summary>");
  appendNodeLabel(out, node, loop);
  out.append("</summary>\n<ul>\n");
}

// The tree as nested lists, its own stack instead of recursion: the root
// open, every other node folded until it is clicked.
void writeTree(const tRouteNode& root, const tRouteLoops& loops, tOutputBuffer& out) {
  out.append("<ul class=\"tree\">\n");
  // Loops are looked up by the address of the node, so the set must have been made from this very
  // tree and not from a copy.
  openTreeNode(out.text(), root, loops.count(&root) != 0, true);
  std::vector<tPageFrame> stack;
  // Only nodes with children get a frame, which matches what openTreeNode leaves open; for a root
  // without children the loop does not run at all.
  if (root.childCount() > 0) stack.push_back({&root, 0});
  while (!stack.empty()) {
    tPageFrame& top = stack.back();
    // All children are written, so the tags left open for this node are closed. For a root with
    // children A and B, where A has a child A1, the order is root, A, A1, close A, B, close root.
    if (top.nextChild >= top.node->childCount()) {
      out.append("</ul>\n</details></li>\n");
      stack.pop_back();
      continue;
    }
    // The index moves on before the push below, which may reallocate the stack and leave top
    // dangling; top must not be used after it.
    const tRouteNode& child = *top.node->child(top.nextChild++);
    openTreeNode(out.text(), child, loops.count(&child) != 0, false);
    if (child.childCount() > 0) stack.push_back({&child, 0});
    out.spill();
  }
  out.append("</ul>\n");
}

void writeLegend(const tArray<tFlagRule>& rules, std::string& out) {
  out.append("<h2>Flags</h2>\n");
  if (rules.count() == 0) {
    out.append("<p>No FLAG rules are configured.</p>\n");
    return;
  }
  out.append("<dl class=\"legend\">\n");
  for (std::int32_t i = 0; i < rules.count(); ++i) {
    out.append("<dt>");
    // The letter is a single char without a terminating zero, so its length of 1 has to be given.
    appendHtmlText(out, std::string_view(&rules[i]->letter, 1));
    out.append("</dt><dd>");
    appendHtmlText(out, rules[i]->patternText);
    out.append("</dd>\n");
  }
  out.append("</dl>\n");
}

void writeTransitTable(const tTransitSummary& summary, std::string& out) {
  // Narrow screens scroll the table instead of the page.
  out.append("<div class=\"wide\"><table>\n<tr><th>Network</th>");
  for (const std::string& heading : transitHeadings()) {
    out.append("<th>");
    appendHtmlText(out, heading);
    out.append("</th>");
  }
  out.append("</tr>\n");
  // A vector of its own, so adding the total row below does not touch the summary.
  std::vector<const tNetworkFigures*> rows = summary.networks();
  rows.push_back(&summary.total());
  for (const tNetworkFigures* figures : rows) {
    out.append("<tr><td>");
    // The total row is recognised by its address and not by its name, so a network that happens to
    // be called Total keeps its own row and label.
    appendHtmlText(out, figures == &summary.total() ? std::string_view("Total") : std::string_view(figures->network));
    out.append("</td>");
    // The cells must come in the same number and order as transitHeadings, since nothing here ties
    // a cell to its column.
    for (const std::string& cell : transitCells(*figures)) {
      out.append("<td class=\"number\">");
      appendHtmlText(out, cell);
      out.append("</td>");
    }
    out.append("</tr>\n");
  }
  out.append("</table></div>\n");
}

// A bucket edge in the unit that reads best.
std::string shortDuration(std::uint32_t seconds) {
  // Minutes are cut, not rounded: 90 seconds give "1 min".
  if (seconds < 3600) return formatText("%u min", seconds / 60);
  // From here on values are rounded to the nearest unit: 5400 seconds give (5400 + 1800) / 3600 =
  // 2 h. Hours are kept up to two days, so 86400 reads "24 h" and 172800 is the first to read "2
  // d".
  if (seconds < 2 * 86400) return formatText("%u h", (seconds + 1800) / 3600);
  return formatText("%u d", (seconds + 43200) / 86400);
}

// Bucket i lies between edges i - 1 and i, so the first and the last have one edge only and must
// be handled first; for bucket 0 the index bucket - 1 would wrap around. The signs are written as
// UTF-8 bytes, matching the charset the page declares.
std::string bucketLabel(std::size_t bucket) {
  if (bucket == 0) return "< " + shortDuration(transitHistogramEdges[0]);
  if (bucket == transitHistogramBuckets - 1) return "\xE2\x89\xA5 " + shortDuration(transitHistogramEdges.back());
  return shortDuration(transitHistogramEdges[bucket - 1]) + " \xE2\x80\x93 " +
         shortDuration(transitHistogramEdges[bucket]);
}

void writeHistogram(const tTransitSummary& summary, std::string& out) {
  constexpr int barWidth = 40;
  constexpr int plotHeight = 160;
  constexpr int top = 20;
  constexpr int labelSpace = 90;
  const auto& counts = summary.histogram();
  // At least 1, so that a histogram without any messages does not divide by zero below.
  std::uint64_t highest = std::max<std::uint64_t>(1, *std::max_element(counts.begin(), counts.end()));
  int width = barWidth * static_cast<int>(counts.size()) + 20;
  out.append(formatText("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" role=\"img\" "
                        "aria-label=\"Histogram of transit times\">\n",
                        width, top + plotHeight + labelSpace));
  out.append(formatText("<line x1=\"10\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#444\"/>\n", top + plotHeight,
                        width - 10, top + plotHeight));
  for (std::size_t i = 0; i < counts.size(); ++i) {
    // The highest bar gets the full 160 and the others their share, cut to whole pixels: 1 message
    // against 1000 gives 0.16 and so no visible bar, but its count is still printed.
    int height = static_cast<int>(static_cast<double>(counts[i]) / static_cast<double>(highest) * plotHeight);
    // Each bar has a slot of 40 after a margin of 10: for bar 2 the slot starts at 90, the bar
    // covers 94 to 126 and its texts are centred on 110.
    int x = 10 + barWidth * static_cast<int>(i);
    std::string label = bucketLabel(i);
    out.append(formatText("<g><title>%s: %llu</title>", label.c_str(), static_cast<unsigned long long>(counts[i])));
    // In SVG y grows downwards, so a bar starts at the base line minus its height: a height of 80
    // starts at 100 and ends on the line at 180.
    out.append(formatText("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#4a7fb5\"/>", x + 4,
                          top + plotHeight - height, barWidth - 8, height));
    if (counts[i] > 0) {
      out.append(formatText("<text x=\"%d\" y=\"%d\" text-anchor=\"middle\">%llu</text>", x + barWidth / 2,
                            top + plotHeight - height - 4, static_cast<unsigned long long>(counts[i])));
    }
    // Anchored at its end and turned by 60 degrees, the label runs up to its bar from below left,
    // within labelSpace; level labels would overlap in slots of 40.
    out.append(formatText("<text transform=\"translate(%d,%d) rotate(-60)\" text-anchor=\"end\">%s</text></g>\n",
                          x + barWidth / 2 + 4, top + plotHeight + 12, label.c_str()));
  }
  out.append("</svg>\n");
}

void writeTransit(const tTransitSummary* summary, std::string& out) {
  out.append("<h2>Transit times</h2>\n");
  // Null means that there is no log at all. A summary without messages is a different case and
  // still gets its table and an empty histogram.
  if (summary == nullptr) {
    out.append("<p>No statistics log is configured.</p>\n");
    return;
  }
  writeTransitTable(*summary, out);
  out.append(formatText("<p>Messages dated in the future (clock skew) are counted apart; "
                        "%llu log lines could not be read.</p>\n",
                        static_cast<unsigned long long>(summary->unreadableLines())));
  out.append("<h3>Transit times of all messages</h3>\n");
  writeHistogram(*summary, out);
}

}  // namespace

void appendHtmlText(std::string& out, std::string_view bytes) {
  static constexpr std::pair<char, std::string_view> markup[] = {
      {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&#39;"}};
  for (char c : bytes) {
    // char may be signed; without the cast a byte such as 0xE9 would be negative and be taken for
    // a control character.
    auto byte = static_cast<unsigned char>(c);
    auto entity =
        std::find_if(std::begin(markup), std::end(markup), [c](const auto& entry) { return entry.first == c; });
    if (entity != std::end(markup)) {
      out.append(entity->second);
    } else if (byte >= 0x80) {
      // Each high byte becomes the character with the same number, 0xE9 for example the reference
      // for U+00E9. The input is not decoded as UTF-8, so whatever bytes a name holds, the page
      // stays valid UTF-8.
      out.append(formatText("&#x%X;", byte));
    } else if (byte < 0x20 || byte == 0x7F) {
      // Control bytes are shown as four visible characters, such as \x01, because HTML does not
      // allow most of them even as references. Tabs and line ends are treated the same way.
      out.append(formatText("\\x%02X", byte));
    } else {
      out.push_back(c);
    }
  }
}

void writeNodePage(const tPageContent& content, tOutputBuffer& out) {
  // Used for the head of the page only; after writeTree, which spills the buffer as it goes, the
  // later parts ask for out.text() again.
  std::string& text = out.text();
  text.append("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
              "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>Routes of ");
  appendHtmlText(text, content.ownAddress);
  text.append("</title>\n<style>").append(pageStyle).append("</style>\n</head>\n<body>\n<h1>Routes of ");
  appendHtmlText(text, content.ownAddress);
  text.append("</h1>\n<p class=\"made\">Made ");
  appendHtmlText(text, content.madeAt);
  text.append(formatText(" by Tarnwick %s.</p>\n<h2>Route tree</h2>\n", programVersion));
  writeTree(*content.root, findRouteLoops(*content.root), out);
  writeLegend(*content.flagRules, out.text());
  writeTransit(content.transit, out.text());
  out.append("</body>\n</html>\n");
}
