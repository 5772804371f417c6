/*
 * Draws route trees into a scratch file with printRouteTree and compares what is read back with
 * the expected lines. Most tests go through the fixture's print, which opens the file, draws,
 * closes and reads it back in that order. The cases vary the shift width, the flag letters, the
 * character set, the loop and expiry marks, control bytes and the depth of the tree. The deepest
 * tree is written without that helper, because its test measures the raw size of the file.
 */
#include "views/route_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "routes/route_upkeep.h"
#include "platform/test_platform.h"

namespace {

namespace fs = std::filesystem;

// Code page 437 bytes, spelled out so that no hexadecimal escape swallows
// the text after it.
const std::string bar = "\xB3";
// Stands before a child that has a later sibling; the levels below it carry a bar in this column.
const std::string tee = "\xC3";
// Stands before the root and before the last child of a node; the levels below it get a blank in
// this column instead of a bar.
const std::string corner = "\xC0";
const std::string dash = "\xC4";

// Zero times gives an empty string, so a prefix without any bar needs no special case.
std::string repeat(const std::string& text, std::size_t times) {
  std::string result;
  for (std::size_t i = 0; i < times; ++i) result += text;
  return result;
}

class RouteReport : public testing::Test {
 protected:
  // The report as the text stream writes it.
  std::string print(const tRouteNode& root, std::int32_t shift, bool showFlags,
                    tReportCharset charset = tReportCharset::cp437, const tTreeView* view = nullptr) {
    // The path is the same for each call in a test, and opening it with "wt" empties it, so a
    // second print holds nothing of the first.
    std::string path = (directory / "report.txt").string();
    platform::tFile out;
    EXPECT_TRUE(out.open(path, "wt"));
    printRouteTree(root, out, shift, showFlags, charset, view);
    // Closing comes before reading, as buffered text may reach the file only then. The checks here
    // are EXPECT, because ASSERT returns without a value and does not compile in a function that
    // returns a string.
    EXPECT_EQ(out.close(), 0);
    // Binary mode delivers the line ends as they are stored; readBackText gets those bytes, and
    // the tests compare its result with lines ending in a plain "\n".
    std::ifstream in(path, std::ios::binary);
    return platform::testing::readBackText(
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }

  platform::testing::tScratchDirectory scratch_{"route_report_test."};
  // Refers into scratch_, so it must stay declared after it: members are initialised in the order
  // of their declaration.
  const fs::path& directory = scratch_.path();
};

// The tree of the worked example.
void buildExample(tRouteNode& root) {
  root.name = "2:5020/52";
  // This node gets a later sibling at the end of the function, so it is drawn with a tee and bars
  // run down beside its subtree.
  tRouteNode* first = root.addChild("2:5020/10", 1);
  first->markFlag('A', 1);
  first->markFlag('R', 1);
  // addChild returns the new node, so the chained call goes one level deeper instead of adding a
  // sibling.
  first->addChild("2:463/68", 1)->addChild("2:460/58.1", 1);
  root.addChild("2:5030/1", 1);
}

TEST_F(RouteReport, WorkedExampleAndItsVariants) {
  struct tCase {
    const char* label;
    std::int32_t shift;
    bool showFlags;
    bool prunePoints;
    std::string expected;
  };
  // Each level takes shift + 1 columns: with SHIFT 2 a bar and two blanks below a tee, or three
  // blanks below a corner; with SHIFT 3 four columns. The root is drawn with a corner, so the
  // lines below it begin with blanks.
  const tCase cases[] = {
      {"SHIFT 2", 2, true, false,
       corner + dash + dash + "2:5020/52\n" +
           "   " + tee + dash + dash + "2:5020/10 [AR]\n" +
           "   " + bar + "  " + corner + dash + dash + "2:463/68\n" +
           "   " + bar + "  " + "   " + corner + dash + dash + "2:460/58.1\n" +
           "   " + corner + dash + dash + "2:5030/1\n"},
      {"NOFLAGS", 2, false, false,
       corner + dash + dash + "2:5020/52\n" +
           "   " + tee + dash + dash + "2:5020/10\n" +
           "   " + bar + "  " + corner + dash + dash + "2:463/68\n" +
           "   " + bar + "  " + "   " + corner + dash + dash + "2:460/58.1\n" +
           "   " + corner + dash + dash + "2:5030/1\n"},
      {"NOPOINTS", 2, true, true,
       corner + dash + dash + "2:5020/52\n" +
           "   " + tee + dash + dash + "2:5020/10 [AR]\n" +
           "   " + bar + "  " + corner + dash + dash + "2:463/68\n" +
           "   " + corner + dash + dash + "2:5030/1\n"},
      {"SHIFT 3", 3, true, false,
       corner + dash + dash + dash + "2:5020/52\n" +
           "    " + tee + dash + dash + dash + "2:5020/10 [AR]\n" +
           "    " + bar + "   " + corner + dash + dash + dash + "2:463/68\n" +
           "    " + bar + "   " + "    " + corner + dash + dash + dash + "2:460/58.1\n" +
           "    " + corner + dash + dash + dash + "2:5030/1\n"},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The tree is built anew for each case, because prunePoints changes the one it is given.
    tRouteNode root;
    buildExample(root);
    if (c.prunePoints) {
      // The pattern requires a dot and digits after the node number, so 2:460/58.1 matches and
      // goes while 2:463/68 stays and becomes a leaf.
      tRegExp pointPattern("[0-9]+:[0-9]+/[0-9]+\\.[0-9]+", egrepSyntax);
      prunePoints(root, pointPattern);
    }
    EXPECT_EQ(print(root, c.shift, c.showFlags), c.expected);
  }
}

// The same tree in each character set; the multi-byte marks of UTF-8 must
// not upset the prefix as it grows and shrinks.
TEST_F(RouteReport, EachCharsetDrawsTheSameTree) {
  tRouteNode root;
  buildExample(root);
  // child counts from 0, so this hangs a node below 2:5030/1, the last child of the root. The
  // prefix must shrink from the deep branch and then grow again with blanks where the bar was.
  root.child(1)->addChild("2:5030/2", 1);
  // Each of these marks takes three bytes in UTF-8. At shift 2 a bar level therefore adds five
  // bytes to the prefix and a blank level three, and going back up from 2:460/58.1 to 2:5030/1
  // must drop just what each level added.
  EXPECT_EQ(print(root, 2, true, tReportCharset::utf8),
            "\u2514\u2500\u2500" "2:5020/52\n"
            "   \u251C\u2500\u2500" "2:5020/10 [AR]\n"
            "   \u2502  \u2514\u2500\u2500" "2:463/68\n"
            "   \u2502     \u2514\u2500\u2500" "2:460/58.1\n"
            "   \u2514\u2500\u2500" "2:5030/1\n"
            "      \u2514\u2500\u2500" "2:5030/2\n");
  EXPECT_EQ(print(root, 3, true, tReportCharset::ascii),
            "`---2:5020/52\n"
            "    +---2:5020/10 [AR]\n"
            "    |   `---2:463/68\n"
            "    |       `---2:460/58.1\n"
            "    `---2:5030/1\n"
            "        `---2:5030/2\n");
}

TEST_F(RouteReport, LoopsAndExpiredEntriesAreMarkedExceptInCodePage437) {
  // 2:345/7 -> 2:345/100 -> 2:345/7 reached this node.
  tRouteNode root;
  root.name = "2:5020/52";
  root.addChild("2:345/7", 1)->addChild("2:345/100", 1)->addChild("2:345/7", 1)->markFlag('H', 1);
  // markExpired is false, so this view has only loops to mark.
  const tTreeView loops(root, 1, 30, true, false);
  EXPECT_EQ(print(root, 2, true, tReportCharset::ascii, &loops),
            "`--2:5020/52\n   `--2:345/7\n      `--2:345/100\n         `--2:345/7 [H] (loop)\n");
  // Without flag letters the loop mark follows the name directly, with no [H] between them.
  EXPECT_NE(print(root, 2, false, tReportCharset::utf8, &loops).find("2:345/7 (loop)\n"), std::string::npos);
  // In code page 437 the report with a view must equal the one without, byte for byte.
  EXPECT_EQ(print(root, 2, true, tReportCharset::cp437, &loops), print(root, 2, true, tReportCharset::cp437));
  EXPECT_EQ(print(root, 2, true, tReportCharset::cp437).find("loop"), std::string::npos);

  // The stored tree shown whole 31 days later: the branch is past PERIOD,
  // every node of it marked.
  root.addChild("2:345/9", 32);
  // A second view is needed, since a view collects its marks when it is built. On day 32 the
  // branch last seen on day 1 is 31 days old, more than the 30 allowed, while 2:345/9 has age 0.
  const tTreeView stored(root, 32, 30, true, true);
  // The marks have a fixed order: flag letters, then loop, then expired, as the deepest node shows
  // with all three.
  EXPECT_EQ(print(root, 2, true, tReportCharset::ascii, &stored),
            "`--2:5020/52\n   +--2:345/7 (expired)\n   |  `--2:345/100 (expired)\n"
            "   |     `--2:345/7 [H] (loop) (expired)\n   `--2:345/9\n");
  EXPECT_EQ(print(root, 2, true, tReportCharset::cp437, &stored).find("expired"), std::string::npos);
}

// A database may come from anywhere: a name or a flag letter holding a line
// break or a terminal's escape must not start a line of its own or reach
// the terminal; each control byte is shown as "?". Other bytes stay as
// they are (a name of code page 437 is printed as it always was).
TEST_F(RouteReport, ControlBytesOfNamesAndLettersStayOnTheirLine) {
  struct tCase {
    std::string name;
    char letter;
    std::string shown;
  };
  // Each control byte gives one question mark, so "\r\n" gives two, and 0x7F counts as a control
  // byte. The name with a zero byte is built with its length of 12, as the string would otherwise
  // end after "nul".
  const tCase cases[] = {
      {"evil\n2:1/1 [X]", 'H', "evil?2:1/1 [X] [H]"},
      {"a\rb\r\n", '\n', "a?b?? [?]"},
      {"\x1b[31mred\x1b]0;title\x07", '\x1b', "?[31mred?]0;title? [?]"},
      {std::string("nul\0tab\tdel\x7f", 12), '\x7f', "nul?tab?del? [?]"},
      {"caf\xe9 \x80\xff", 'e', "caf\xe9 \x80\xff [e]"},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.shown);
    tRouteNode root;
    root.name = "2:5020/52";
    root.addChild(c.name, 1)->markFlag(c.letter, 1);
    root.addChild("2:5030/1", 1);
    EXPECT_EQ(print(root, 2, true, tReportCharset::ascii),
              "`--2:5020/52\n   +--" + c.shown + "\n   `--2:5030/1\n");
    const std::string cp437 = print(root, 2, true);
    // One line end each for the root, the odd name and its sibling; a line break let through from
    // a name or letter would raise the count.
    EXPECT_EQ(std::count(cp437.begin(), cp437.end(), '\n'), 3);
    EXPECT_NE(cp437.find(c.shown), std::string::npos);
  }
}

// The hyphen of UTF-8 may be left out. An unknown or empty name gives no value, so a default is
// left to the caller.
TEST(ReportCharsetNamed, KnowsTheThreeNamesInAnyCase) {
  EXPECT_EQ(reportCharsetNamed("cp437"), tReportCharset::cp437);
  EXPECT_EQ(reportCharsetNamed("UTF-8"), tReportCharset::utf8);
  EXPECT_EQ(reportCharsetNamed("utf8"), tReportCharset::utf8);
  EXPECT_EQ(reportCharsetNamed("Ascii"), tReportCharset::ascii);
  EXPECT_EQ(reportCharsetNamed("KOI8-R"), std::nullopt);
  EXPECT_EQ(reportCharsetNamed(""), std::nullopt);
}

TEST_F(RouteReport, RootAloneAndNamelessNodes) {
  tRouteNode root;
  root.name = "2:5020/52";
  root.markFlag('Z', 1);
  EXPECT_EQ(print(root, 2, true), corner + dash + dash + "2:5020/52 [Z]\n");
  // The shift is the number of dashes after the corner: four here, and five columns in all.
  EXPECT_EQ(print(root, 4, false), corner + repeat(dash, 4) + "2:5020/52\n");

  tRouteNode nameless;
  nameless.addChild("", 1)->markFlag('b', 1);
  // child(0) is the node just added. Its letters come out as [ba], in the order they were marked
  // and not sorted, and the blank before the bracket stays even without a name.
  nameless.child(0)->markFlag('a', 1);
  EXPECT_EQ(print(nameless, 2, true), corner + dash + dash + "\n" + "   " + corner + dash + dash + " [ba]\n");
}

TEST_F(RouteReport, DepthsBeyondTwoHundredKeepTheirBars) {
  // Every level has a further level and then a leaf, so every prefix below
  // the root's is a bar.
  constexpr int depth = 300;
  tRouteNode root;
  root.name = "root";
  tRouteNode* tip = &root;
  for (int level = 2; level <= depth; ++level) {
    // The deeper node is added before the leaf, so it has a later sibling and its subtree is drawn
    // beside a bar.
    tRouteNode* next = tip->addChild("d" + std::to_string(level), 1);
    tip->addChild("leaf" + std::to_string(level), 1);
    tip = next;
  }
  std::string report = print(root, 2, true);

  // The root's level gives three blanks and levels 2 to 299 a bar each, which makes 298 bars
  // before d300.
  std::string deepest = "   " + repeat(bar + "  ", depth - 2) + tee + dash + dash + "d" + std::to_string(depth) + "\n";
  std::string itsSibling =
      "   " + repeat(bar + "  ", depth - 2) + corner + dash + dash + "leaf" + std::to_string(depth) + "\n";
  EXPECT_NE(report.find(deepest + itsSibling), std::string::npos);
  // leaf2 is the last child of the root, so it is printed after the whole subtree of d2 and ends
  // the report.
  std::string last = "   " + corner + dash + dash + "leaf2\n";
  // Stops the test if the report is too short, as the unsigned subtraction below would wrap
  // around.
  ASSERT_GE(report.size(), last.size());
  EXPECT_EQ(report.substr(report.size() - last.size()), last);
  // The root gives one line and each of levels 2 to 300 two: 1 + 2 * 299 = 599.
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 2 * depth - 1);
}

// The report of a tree deeper than any recursion could take, after
// expiry has cut it at level 8000.
TEST_F(RouteReport, ATreeNineThousandLevelsDeepPrintsEveryLevel) {
  constexpr std::int32_t today = 10000;
  tRouteNode root;
  root.name = "2:5020/52";
  root.lastSeen = today;
  tRouteNode* tip = &root;
  for (int level = 2; level <= 9000; ++level) {
    // Only level 8000 is old, 31 days against a period of 30. The levels below it were seen today
    // but go with their parent, so 7999 is the last level left.
    tip = tip->addChild("2:5020/" + std::to_string(level), level == 8000 ? today - 31 : today);
    tip->markFlag('A', today);
  }
  expireRoutes(root, today, 30);

  std::string reportPath = (directory / "report.txt").string();
  {
    // The block ends the life of the file object before the file is measured and read.
    platform::tFile out;
    ASSERT_TRUE(out.open(reportPath, "wt"));
    printRouteTree(root, out, 2, true);
    ASSERT_EQ(out.close(), 0);
  }
  // A line at depth d holds 3 (d - 1) prefix bytes, 3 branch bytes, the
  // name, " [A]" below the root and the line end.
  const std::uintmax_t lineEnd = platform::textLineEnd.size();
  // The root's line: three branch bytes, the nine characters of "2:5020/52", no flag letters and
  // the line end.
  std::uintmax_t expectedSize = 3 + 9 + lineEnd;
  for (int d = 2; d <= 7999; ++d) {
    // For d = 2 this is 3 + 3 + 7 + 1 + 4 = 18 bytes and the line end, where 7 is the length of
    // "2:5020/" and 4 that of " [A]".
    expectedSize += 3 * static_cast<std::uintmax_t>(d - 1) + 3 + 7 + std::to_string(d).size() + 4 + lineEnd;
  }
  EXPECT_EQ(fs::file_size(reportPath), expectedSize);
  // Each node is an only child, so the prefix has no bars, just three blanks for each of the 7998
  // levels above.
  std::string lastLine =
      std::string(3 * 7998, ' ') + "\xC0\xC4\xC4" + "2:5020/7999 [A]" + std::string(platform::textLineEnd);
  std::ifstream report(reportPath, std::ios::binary);
  // The prefixes alone come to about 96 million bytes, so only the last line is read. Binary mode
  // makes the offset count the bytes as stored.
  report.seekg(-static_cast<std::streamoff>(lastLine.size()), std::ios::end);
  std::string tail(lastLine.size(), '\0');
  report.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  EXPECT_EQ(tail, lastLine);
}

}  // namespace
