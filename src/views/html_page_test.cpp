#include "views/html_page.h"

#include <algorithm>
#include <string_view>

#include <gtest/gtest.h>

#include "views/html_text.h"
#include "views/page_tree.h"
#include "views/view_test_support.h"

namespace {

using view_testing::exampleDay;

constexpr std::string_view xmlEntities[] = {"&lt;", "&gt;", "&amp;", "&quot;", "&apos;", "&#"};

TEST(HtmlPageTest, NetworkBytesBecomeTextShownAsInJson) {
  struct tCase {
    std::string bytes;
    std::string text;
    std::string name;
  };
  const tCase cases[] = {
      {"2:5020/52", "2:5020/52", "2:5020/52"},
      {"<b>&\"'", "&lt;b&gt;&amp;&quot;&#39;", "&lt;b&gt;&amp;&quot;&#39;"},
      {std::string("\x01\x7F\0", 3), "\\u0001\\u007f\\u0000",
       "<span class=\"byte\">\\u0001</span><span class=\"byte\">\\u007f</span><span class=\"byte\">\\u0000</span>"},
      // 0x80 is no euro sign: every byte above ASCII reads as in JSON.
      {"\x80\xE9", "\\u0080\\u00e9", "<span class=\"byte\">\\u0080</span><span class=\"byte\">\\u00e9</span>"},
  };
  for (const tCase& c : cases) {
    std::string text;
    appendHtmlText(text, c.bytes);
    EXPECT_EQ(text, c.text);
    std::string name;
    appendHtmlName(name, c.bytes);
    EXPECT_EQ(name, c.name);
  }
}

struct tPageFixture {
  tRouteNode root;
  tArray<tFlagRule> rules{32};
  tTransitSummary summary;

  tPageFixture() {
    view_testing::buildWorkedExample(root);
    // A loop 2:5020/52 <- 2:5030/1 <- 2:5020/52 with a system behind it,
    // and a name that tries to end the data block.
    tRouteNode* loop = root.child(1)->addChild("2:5020/52", exampleDay);
    loop->addChild("2:5020/9", exampleDay);
    root.child(1)->addChild("</script><script>x()</script>", exampleDay);
    auto rule = std::make_unique<tFlagRule>();
    rule->letter = 'A';
    rule->patternText = "hpt/";
    rules.add(std::move(rule));
  }

  std::string page(bool showFlags, bool markExpired, std::int32_t period = 30) {
    const tTreeView view(root, exampleDay, period, showFlags, markExpired);
    const tPageContent content{.tree = &view, .flagRules = &rules, .ownAddress = "2:5020/52", .transit = &summary,
                               .madeAt = "1998-04-04 23:59:01 UTC"};
    return view_testing::capture([&](tOutputBuffer& out) { writeNodePage(content, out); });
  }
};

bool holds(const std::string& page, const std::string& part) { return page.find(part) != std::string::npos; }

TEST(HtmlPageTest, TreeMarksOnTheNodesThemselves) {
  tPageFixture fixture;
  fixture.summary.add("2:5020/10             04 Apr 98  23:59:01 -         90 s (      0:01:30) [0000005A]\n");
  fixture.summary.add("a line of something else\n");
  fixture.summary.addMissingLog("/var/log/<gone>.log");
  std::string page = fixture.page(true, false);

  // The root is this system, with the day its database was started.
  EXPECT_TRUE(holds(page, "<li id=\"n0\"><details open><summary><span class=\"name self\">2:5020/52</span> "
                          "<span class=\"seen\">this system, database started 1997-12-25</span>"))
      << page;
  // Only the repeated system is a loop; the system behind it is not, and
  // the branch that holds them says so while folded.
  EXPECT_TRUE(holds(page, "<span class=\"name loop\">2:5020/52</span>"));
  EXPECT_TRUE(holds(page, "<span class=\"name\">2:5020/9</span>"));
  EXPECT_TRUE(holds(page, "<span class=\"name stale\">2:5030/1</span> <span class=\"seen\">1998-02-23</span> "
                          "<span class=\"below\">3 systems, 1 loop</span>"))
      << page;
  EXPECT_TRUE(holds(page, "<li><a href=\"#n5\">2:5020/52</a> <span class=\"route\"> \xE2\x86\x92 2:5030/1 "
                          "\xE2\x86\x92 2:5020/52</span></li>"))
      << page;
  EXPECT_TRUE(holds(page, "<li><a href=\"#n4\">2:5030/1</a> <span class=\"seen\">1998-02-23</span> "
                          "<span class=\"below\">3 systems behind it</span></li>"));
  EXPECT_TRUE(holds(page, "<span class=\"flags\" title=\"A 1998-04-03, R 1998-04-04\">[AR]</span>"));
  EXPECT_TRUE(holds(page, "<dt>A</dt><dd>hpt/</dd>"));
  // The index links a system to each of its places.
  EXPECT_TRUE(holds(page, "<li><a href=\"#n0\">2:5020/52</a> <a href=\"#n5\">2</a></li>")) << page;

  // The data block holds no markup: its one "</script" is its own end.
  std::size_t data = page.find("<script type=\"text/plain\" id=\"tree-data\"");
  ASSERT_NE(data, std::string::npos);
  std::size_t dataEnd = page.find("</script", data);
  EXPECT_EQ(page.find('<', data + 1), dataEnd);
  EXPECT_TRUE(holds(page.substr(data, dataEnd - data), "\n2\t0\t0\t0\t\t\\u003c/script>\\u003cscript>x()\\u003c/script>\n"));
  EXPECT_TRUE(holds(page.substr(data, dataEnd - data), "\n1\t0\t0\t2\tA1,R0,\t2:5020/10\n"));

  // The transit section: the log that is missing, one unreadable line,
  // bins at round durations with markup escaped in their titles.
  EXPECT_TRUE(holds(page, "<p class=\"warning\">Statistics log [/var/log/&lt;gone&gt;.log] does not exist yet.</p>"));
  EXPECT_TRUE(holds(page, "1 log line could not be read"));
  EXPECT_TRUE(holds(page, "<title>&lt; 1 min: 0</title>"));
  EXPECT_TRUE(holds(page, "<title>1 min \xE2\x80\x93 5 min: 1</title>"));
  EXPECT_TRUE(holds(page, "<title>\xE2\x89\xA5 30 d: 0</title>"));
  // The histogram is XML too (a sysop may save it as an .svg file): no
  // entity but XML's own.
  std::size_t svg = page.find("<svg");
  ASSERT_NE(svg, std::string::npos);
  const std::string drawing = page.substr(svg, page.find("</svg>", svg) - svg);
  for (std::size_t at = drawing.find('&'); at != std::string::npos; at = drawing.find('&', at + 1)) {
    const std::string_view rest = std::string_view(drawing).substr(at);
    const bool known = std::any_of(std::begin(xmlEntities), std::end(xmlEntities),
                                   [rest](std::string_view entity) { return rest.substr(0, entity.size()) == entity; });
    EXPECT_TRUE(known) << rest.substr(0, 12);
  }
  EXPECT_TRUE(holds(page, "<tr><td>Total</td><td class=\"number\">1</td>"));

  // As many elements closed as opened.
  for (const char* tag : {"ul", "ol", "details", "li", "svg", "table", "script"}) {
    std::string open = std::string("<") + tag;
    std::string close = std::string("</") + tag + ">";
    std::size_t opened = 0;
    std::size_t closed = 0;
    for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + 1)) {
      char next = page[at + open.size()];
      if ((next == '>' || next == ' ') && (at <= data || at >= dataEnd)) ++opened;
    }
    for (std::size_t at = page.find(close); at != std::string::npos; at = page.find(close, at + 1)) ++closed;
    EXPECT_EQ(opened, closed) << tag;
  }
}

TEST(HtmlPageTest, NoFlagsAndExpiredEntries) {
  tPageFixture fixture;
  std::string hidden = fixture.page(false, false);
  EXPECT_FALSE(holds(hidden, "[AR]"));
  EXPECT_FALSE(holds(hidden, "hpt/"));
  EXPECT_TRUE(holds(hidden, "\n1\t0\t0\t2\t\t2:5020/10\n"));

  // The stored tree with PERIOD 30: 2:5030/1 (40 days) and all below it
  // are marked, the mark A of 2:5020/10 (1 day) is not.
  std::string stored = fixture.page(true, true);
  EXPECT_TRUE(holds(stored, "<span class=\"name expired\">2:5030/1</span>"));
  EXPECT_TRUE(holds(stored, "<span class=\"name loop expired\">2:5020/52</span>"));
  EXPECT_TRUE(holds(stored, "<li>4 expired entries (shown with --all)</li>"));
  EXPECT_TRUE(holds(stored, "data-all=\"1\""));
  EXPECT_TRUE(holds(stored, "\n2\t0\t3\t1\t\t2:5020/52\n"));
  EXPECT_TRUE(holds(stored, "title=\"A 1998-04-03, R 1998-04-04\""));
}

TEST(HtmlPageTest, DeepLevelsAreLeftToTheScript) {
  // A chain 2:1/1 <- 2:1/2 <- ... seven deep below a root with many
  // children: a budget of 9 lists the root and its first level only.
  tRouteNode root;
  root.name = "2:1/1";
  for (int i = 0; i < 8; ++i) root.addChild("2:2/" + std::to_string(i + 1), exampleDay);
  tRouteNode* node = root.child(0);
  for (int depth = 0; depth < 7; ++depth) node = node->addChild("2:3/" + std::to_string(depth + 1), exampleDay);
  // A day after today (a clock set back) reads as that day in the script's
  // levels too, as in the lists.
  node->addChild("2:4/1", exampleDay + 3)->markFlag('H', exampleDay + 2);
  const tTreeView view(root, exampleDay, 30, true, false);
  const tPageTree tree(view, 9);
  EXPECT_EQ(tree.htmlDepth(), 1);
  std::string html = view_testing::capture([&](tOutputBuffer& out) { tree.writeTree(out); });
  EXPECT_TRUE(holds(html, "<li id=\"n1\"><details data-at=\"1\"><summary><span class=\"name\">2:2/1</span> "
                          "<span class=\"seen\">1998-04-04</span> <span class=\"below\">8 systems</span></summary>"
                          "<ul></ul></details></li>\n<li id=\"n10\">"))
      << html;
  EXPECT_FALSE(holds(html, "2:3/1"));
  std::string data = view_testing::capture([&](tOutputBuffer& out) { tree.writeData(out); });
  EXPECT_TRUE(holds(data, "\n9\t-3\t0\t0\tH-2,\t2:4/1\n")) << data;
  std::string index = view_testing::capture([&](tOutputBuffer& out) { tree.writeIndex(out); });
  EXPECT_TRUE(holds(index, "<li><a href=\"#n2\">2:3/1</a></li>")) << index;
  // With room for all, every level is a list.
  EXPECT_EQ(tPageTree(view, 100).htmlDepth(), 9);
}

TEST(HtmlPageTest, BranchesCountEachSystemOnce) {
  // Below the stale 2:2/1 four places of three systems: 2:4/1 twice, and
  // 2:2/1 itself again (a loop).
  tRouteNode root;
  root.name = "2:1/1";
  tRouteNode* branch = root.addChild("2:2/1", exampleDay - 20);
  branch->addChild("2:3/1", exampleDay)->addChild("2:4/1", exampleDay);
  branch->addChild("2:4/1", exampleDay);
  branch->addChild("2:2/1", exampleDay);
  const tTreeView view(root, exampleDay, 30, true, false);
  for (std::int32_t budget : {100, 1}) {
    const tPageTree tree(view, budget);
    std::string html = view_testing::capture([&](tOutputBuffer& out) {
      tree.writeCounts(0, false, out);
      tree.writeLists(out);
      tree.writeTree(out);
      tree.writeData(out);
    });
    EXPECT_TRUE(holds(html, "<li>4 systems</li>\n<li>5 routes</li>")) << budget;
    EXPECT_TRUE(holds(html, "<span class=\"below\">3 systems, 1 loop</span></summary><ul>\n<li id=\"n1\">")) << budget;
    EXPECT_TRUE(holds(html, "2:2/1</span> <span class=\"seen\">1998-03-15</span> <span class=\"below\">3 systems, 1 loop"))
        << budget;
    EXPECT_TRUE(holds(html, "<span class=\"below\">3 systems behind it</span>")) << budget;
    EXPECT_TRUE(holds(html, "\n1\t20\t0\t3\t\t2:2/1\n")) << budget;
    EXPECT_TRUE(holds(html, "\n2\t0\t0\t1\t\t2:3/1\n")) << budget;
  }
}

TEST(HtmlPageTest, DeepTreeIsWrittenWithoutRecursion) {
  // A branch 100,000 hops deep whose last system repeats the first: one
  // loop, its route in the list cut short.
  tRouteNode root;
  root.name = "2:1/1";
  tRouteNode* node = &root;
  for (int depth = 0; depth < 100000; ++depth) node = node->addChild("2:1/" + std::to_string(depth + 2), exampleDay);
  node->addChild("2:1/2", exampleDay);
  tArray<tFlagRule> rules(32);
  const tTreeView view(root, exampleDay, 30, true, false);
  const tPageContent content{.tree = &view, .flagRules = &rules, .ownAddress = "2:1/1", .transit = nullptr,
                             .madeAt = "1998-04-04 23:59:01 UTC"};
  std::string page = view_testing::capture([&](tOutputBuffer& out) { writeNodePage(content, out); });
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
  EXPECT_TRUE(holds(page, "<li><a href=\"#n100001\">2:1/2</a> <span class=\"route\"> \xE2\x86\x92 2:1/100001"));
  EXPECT_TRUE(holds(page, "\xE2\x86\x92 \xE2\x80\xA6</span></li>"));
  EXPECT_TRUE(holds(page, "\n100001\t0\t1\t0\t\t2:1/2\n"));
}

}  // namespace
