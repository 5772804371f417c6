/*
 * Checks escaping on single byte strings, then a whole page built from a small route tree and one
 * transit line. The page is captured as one string and searched for exact fragments, so even a
 * change of spacing or attribute order in the markup fails here.
 */
#include "app/html_page.h"

#include <gtest/gtest.h>

#include "routes/view_test_support.h"

namespace {

TEST(HtmlPageTest, NetworkBytesBecomeText) {
  struct tCase {
    std::string bytes;
    std::string html;
  };
  // The explicit length 3 keeps the trailing zero byte, which a plain literal would lose.
  const tCase cases[] = {
      {"2:5020/52", "2:5020/52"},
      {"<b>&\"'", "&lt;b&gt;&amp;&quot;&#39;"},
      {std::string("\x01\x7F\0", 3), "\\x01\\x7F\\x00"},
      {"\xE9\xFF", "&#xE9;&#xFF;"},
  };
  for (const tCase& c : cases) {
    std::string out;
    appendHtmlText(out, c.bytes);
    EXPECT_EQ(out, c.html);
  }
}

TEST(HtmlPageTest, TreeFoldsBelowTheFirstLevelAndMarksLoops) {
  tRouteNode root;
  view_testing::buildWorkedExample(root);
  // Repeats the root's name further down, which must come out as a loop leaf.
  root.child(1)->addChild("2:5020/52", view_testing::exampleDay);
  root.child(1)->addChild("</summary><script>x()</script>", view_testing::exampleDay);
  tArray<tFlagRule> rules(32);
  tTransitSummary summary;
  summary.add("2:5020/10             04 Apr 98  23:59:01 -         90 s (      0:01:30) [0000005A]\n");
  const tPageContent content{.root = &root, .flagRules = &rules, .ownAddress = "2:5020/52", .transit = &summary,
                             .madeAt = "1998-04-04 23:59:01 UTC"};
  std::string page = view_testing::capture([&](tOutputBuffer& out) { writeNodePage(content, out); });

  // Only the root is open; every node with children folds.
  EXPECT_EQ(page.find("<details open>"), page.rfind("<details open>"));
  // Needed beside the check above, which would also hold if no open element existed, both searches
  // giving npos.
  EXPECT_NE(page.find("<li><details open><summary><span class=\"name\">2:5020/52</span>"), std::string::npos);
  EXPECT_NE(page.find("<li><details><summary><span class=\"name\">2:5020/10</span> <span class=\"seen\">1998-04-04"
                      "</span> <span class=\"flags\" title=\"A 1998-04-03, R 1998-04-04\">[AR]</span></summary>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<li class=\"loop\"><span class=\"leaf\"><span class=\"name\">2:5020/52</span>"),
            std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  // As many lists and details closed as opened.
  for (const char* tag : {"ul", "details", "li", "svg", "table"}) {
    std::string open = std::string("<") + tag;
    std::string close = std::string("</") + tag + ">";
    std::size_t opened = 0;
    std::size_t closed = 0;
    for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + 1)) {
      char next = page[at + open.size()];
      // Attributes may follow the name, so a space counts as well as '>'; "<line" also starts with
      // "<li", but its next character 'n' rules it out.
      if (next == '>' || next == ' ') ++opened;
    }
    for (std::size_t at = page.find(close); at != std::string::npos; at = page.find(close, at + 1)) ++closed;
    EXPECT_EQ(opened, closed) << tag;
  }
  EXPECT_NE(page.find("Made 1998-04-04 23:59:01 UTC"), std::string::npos);
  // The one transit of 90 s lies between 60 and 120 s, hence a count of 1; the escaped bytes are a
  // UTF-8 en dash.
  EXPECT_NE(page.find("<title>1 min \xE2\x80\x93 2 min: 1</title>"), std::string::npos) << page;
}

}  // namespace
