/*
 * Checks how Via lines become a path, how that path is merged below a root, and which marks its
 * flag hits leave on the tree. In the fixture, extract fills path from a text it keeps, then
 * mergeAndMark merges the path and applies the hits; treeShape turns the tree into a string to
 * compare. Some tests give the expected result by hand, while the random ones reach it in two ways
 * that must agree. Path elements are views, so results needed after the next extract are copied
 * into strings first.
 */
#include "netmail/via_path.h"

#include <gtest/gtest.h>

#include "routes/route_test_support.h"
#include "support/text.h"
#include "support/version.h"

#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace std::literals;

namespace {

using route_testing::treeShape;

// Later than the root's day 1 and the existing children's day 3, so that @9 in an expected tree
// tells a node the merge has touched from one it left alone.
constexpr std::int32_t kToday = 9;
// The root's name. The merge makes no node for a path's last element, whatever its name, so a path
// ending in 2:345/1.5 hangs below this root just as well.
constexpr std::string_view kSystem = "2:345/1";

// One Via line as other tossers write it, with its leading line break.
std::string via(std::string_view address, std::string_view program = "Tosser 1.0") {
  // The text opens with a line break and closes without one, so results can be joined end to end.
  // The time stamp itself reads as a domain address: a line without any other address would give
  // 19980404.120000.UTC, so the cases that need a line with no address spell it out instead.
  return "\r\x01Via "s.append(address).append(" @19980404.120000.UTC ").append(program);
}

// A message text whose Via lines name the addresses in order.
std::string viaText(std::initializer_list<std::string_view> addresses) {
  // The Origin line holds an address too, but it stands before the first Via line, where reading
  // begins, and so gives no element. The break added at the end closes the last line; via()
  // appended to the result then leaves an empty line between, which the reader passes over.
  std::string text = "Hello, this is the body.\r--- Tosser\r * Origin: somewhere (2:345/7)";
  for (std::string_view address : addresses) text += via(address);
  return text + "\r";
}

// Copies the views into strings of their own, which stay valid when the next extract overwrites
// the text behind the path.
std::vector<std::string> pathOf(const tRoutePath& path) {
  return {path.elements.begin(), path.elements.end()};
}

// Turns each hit's element number into the name on the path, so a test sees which spelling a hit
// carries, and keeps the order of the hits.
std::vector<std::pair<std::string, char>> hitsOf(const tRoutePath& path) {
  std::vector<std::pair<std::string, char>> found;
  for (const tRoutePath::tHit& hit : path.hits) found.emplace_back(path.hitName(hit), hit.letter);
  return found;
}

// The order of the calls matters: rules are tried in the order of the array, and that is also the
// order of the hits on one line.
void addRule(tArray<tFlagRule>& rules, char letter, const char* pattern) {
  auto rule = std::make_unique<tFlagRule>();
  rule->letter = letter;
  rule->pattern = std::make_unique<tRegExp>(pattern);
  rules.add(std::move(rule));
}

class ViaPathTest : public ::testing::Test {
 protected:
  ViaPathTest() {
    root.name = kSystem;
    root.lastSeen = 1;
  }

  // The text is kept, since the path's elements are views into it.
  void extract(std::string_view text, std::string_view originText) {
    // Copies by length, so a NUL inside the text survives up to extractRoutePath, which cuts
    // there. From here on the views of the previous path are no longer valid. The origin may be a
    // local, since its text, when needed, is copied into path.originText.
    text_.assign(text);
    tAddress origin(originText);
    extractRoutePath(text_, origin, rules, path);
  }

  // The merge has to come first: it adds the nodes that are to be marked and fills path.entries,
  // from which applyFlagHits takes its hints. The index is made anew for each call, after the test
  // has shaped the tree under root by hand.
  void mergeAndMark() {
    tRouteIndex index(root);
    mergeRoutePath(path, index, kToday);
    applyFlagHits(path, index, kToday);
  }

  tArray<tFlagRule> rules{32};
  tRoutePath path;
  tRouteNode root;

 private:
  std::string text_;
};

// The text is a std::string, not a char pointer, because one case carries a NUL byte with more
// lines behind it.
struct tPathCase {
  const char* what;
  std::string text;
  const char* origin;
  std::vector<std::string> existingChildren;  // of the root, last seen on day 3
  std::vector<std::string> path;
  // The tree as treeShape writes it: name@day, then the marks in brackets as letter and day, then
  // the children in braces.
  std::string tree;
};

TEST_F(ViaPathTest, PathsAndTheTreesTheyMake) {
  const std::vector<tPathCase> cases = {
      {"two hops before this system", viaText({"2:345/7", "2:345/100", "2:345/1"}), "2:345/7", {},
       {"2:345/7", "2:345/100", "2:345/1"}, "2:345/1@1{2:345/100@9{2:345/7@9}}"},
      {"one system writing two lines", viaText({"2:345/100", "2:345/100", "2:345/1"}), "2:345/7", {},
       {"2:345/100", "2:345/1"}, "2:345/1@1{2:345/100@9}"},
      {"a system seen twice on the way", viaText({"2:345/7", "2:345/100", "2:345/7", "2:345/1"}), "2:345/7", {},
       {"2:345/7", "2:345/100", "2:345/7", "2:345/1"}, "2:345/1@1{2:345/7@9{2:345/100@9{2:345/7@9}}}"},
      {"a domain name finds a child spelled otherwise", viaText({"gw1.x2.y3", "2:345/1"}), "2:345/7",
       {"GW1.x2.y3"}, {"gw1.x2.y3", "2:345/1"}, "2:345/1@1{GW1.x2.y3@9}"},
      {"an existing route is refreshed, not doubled", viaText({"2:345/100", "2:345/1"}), "2:345/7",
       {"2:345/5", "2:345/100"}, {"2:345/100", "2:345/1"}, "2:345/1@1{2:345/5@3,2:345/100@9}"},
      {"only this system's own line", viaText({"2:345/1"}), "2:345/7", {}, {"2:345/1"}, "2:345/1@1"},
      {"own point line makes the origin test", viaText({"2:345/1.5"}), "2:345/6", {}, {"2:345/6", "2:345/1.5"},
       "2:345/1@1{2:345/6@9}"},
      {"first point line names the origin", viaText({"2:345/7.3", "2:345/1"}), "2:345/7.3", {},
       {"2:345/7.3", "2:345/1"}, "2:345/1@1{2:345/7.3@9}"},
      {"first point line differs from the origin", viaText({"2:345/7.0", "2:345/1"}), "2:345/7.3", {},
       {"2:345/7.3", "2:345/7.0", "2:345/1"}, "2:345/1@1{2:345/7.0@9{2:345/7.3@9}}"},
      {"first point line spells the origin with a leading zero", viaText({"2:345/07.3", "2:345/1"}), "2:345/7.3", {},
       {"2:345/7.3", "2:345/07.3", "2:345/1"}, "2:345/1@1{2:345/07.3@9{2:345/7.3@9}}"},
      {"origin test at the first point line, not the first line",
       viaText({"2:345/100", "2:345/200.0", "2:345/1"}), "2:345/7", {},
       {"2:345/100", "2:345/7", "2:345/200.0", "2:345/1"}, "2:345/1@1{2:345/200.0@9{2:345/7@9{2:345/100@9}}}"},
      {"origin test only once", viaText({"2:345/8.1", "2:345/9.1", "2:345/1"}), "2:345/7", {},
       {"2:345/7", "2:345/8.1", "2:345/9.1", "2:345/1"}, "2:345/1@1{2:345/9.1@9{2:345/8.1@9{2:345/7@9}}}"},
      {"origin added again after an equal node line; the merge skips it",
       viaText({"2:345/7", "2:345/8.1", "2:345/1"}), "2:345/7", {},
       {"2:345/7", "2:345/7", "2:345/8.1", "2:345/1"}, "2:345/1@1{2:345/8.1@9{2:345/7@9}}"},
      {"a Via line at the very start of the text is not read",
       "\x01Via 2:345/9 @19980404.120000.UTC X" + via("2:345/100") + via("2:345/1"), "2:345/7", {},
       {"2:345/100", "2:345/1"}, "2:345/1@1{2:345/100@9}"},
      {"reading starts at the first Via kludge after a line break, not at other kludges or one inside a line",
       "body x\x01Via 2:345/9 X\r\x01PID: 2:345/55 X\r\x01\x01Vi\r" + via("2:345/100") + via("2:345/1"), "2:345/7", {},
       {"2:345/100", "2:345/1"}, "2:345/1@1{2:345/100@9}"},
      {"a time stamp alone is a domain-style name", "body\r\x01Via @19980404.120000.UTC\r" + via("2:345/1"),
       "2:345/7", {}, {"19980404.120000.UTC", "2:345/1"}, "2:345/1@1{19980404.120000.UTC@9}"},
      {"a repeat is found ignoring case, the first spelling kept", viaText({"gw1.x2.y3", "GW1.X2.Y3", "2:345/1"}),
       "2:345/7", {}, {"gw1.x2.y3", "2:345/1"}, "2:345/1@1{gw1.x2.y3@9}"},
      {"other lines, empty lines and Via lines without address are passed over",
       "body" + via("2:345/7") + "\r\r\r\x01PID: 2:345/55 X\r\x01Via no address here\r" + via("2:345/1") + "\r\r",
       "2:345/7", {}, {"2:345/7", "2:345/1"}, "2:345/1@1{2:345/7@9}"},
      {"a Via kludge inside a line counts", "body" + via("2:345/7") + "\rforwarded \x01Via 2:345/100 X" +
       via("2:345/1"), "2:345/7", {}, {"2:345/7", "2:345/100", "2:345/1"}, "2:345/1@1{2:345/100@9{2:345/7@9}}"},
      {"nothing after the first NUL", viaText({"2:345/100", "2:345/1"}) + "\0"s + via("2:345/99"), "2:345/7", {},
       {"2:345/100", "2:345/1"}, "2:345/1@1{2:345/100@9}"},
      {"the first match on a line, after runs that start none",
       "b\r\x01Via 1234567890123456789 1:2:3/4 x\r\x01Via ab-cd.ef.gh\r\x01Via 9.9 zz 7:1/2.3.4 X" + via("2:345/1"),
       "7:1/2.3", {}, {"2:3/4", "cd.ef.gh", "7:1/2.3", "2:345/1"}, "2:345/1@1{7:1/2.3@9{cd.ef.gh@9{2:3/4@9}}}"},
      {"no Via line at all", "just a body\rwith two lines\r", "2:345/7", {}, {}, "2:345/1@1"},
  };
  // All cases share one fixture, so the root's children are removed before each. The root's own
  // day needs no reset, because no step of a merge stands for the root.
  for (const tPathCase& c : cases) {
    SCOPED_TRACE(c.what);
    while (root.childCount() > 0) root.removeChild(root.childCount() - 1);
    for (const std::string& child : c.existingChildren) root.addChild(child, 3);

    extract(c.text, c.origin);
    EXPECT_EQ(pathOf(path), c.path);
    mergeAndMark();
    EXPECT_EQ(treeShape(root), c.tree);
  }
}

// The second merge makes its steps afresh from the same elements and meets the nodes the first one
// added through the same index. Both nodes therefore move from day 5 to day 9, and no second pair
// appears.
TEST_F(ViaPathTest, MergingTheSameMessageTwiceChangesOnlyTheDays) {
  extract(viaText({"2:345/7", "2:345/100", "2:345/1"}), "2:345/7");
  {
    tRouteIndex index(root);
    mergeRoutePath(path, index, 5);
    mergeRoutePath(path, index, kToday);
  }
  EXPECT_EQ(treeShape(root), "2:345/1@1{2:345/100@9{2:345/7@9}}");
}

// The rules are kept as a list because their order is part of the case: the expected hits run line
// by line and, within a line, rule by rule.
struct tHitCase {
  const char* what;
  std::string text;
  const char* origin;
  std::vector<std::pair<char, const char*>> rules;
  std::vector<std::pair<std::string, char>> hits;
};

TEST_F(ViaPathTest, FlagHits) {
  const std::vector<tHitCase> cases = {
      {"two rules on one line, in rule order", viaText({"2:345/7", "2:345/1"}), "2:345/7",
       {{'S', "Squish"}, {'T', "Tosser"}, {'U', "UTC"}},
       {{"2:345/7", 'T'}, {"2:345/7", 'U'}, {"2:345/1", 'T'}, {"2:345/1", 'U'}}},
      {"a rule matching twice on a line gives one hit", "b" + via("2:345/7", "hpt hpt hpt"), "2:345/7",
       {{'H', "hpt"}}, {{"2:345/7", 'H'}}},
      {"the program name after the address counts", viaText({"2:345/7"}) + via("2:345/100", "hpt/lnx 1.9"),
       "2:345/7", {{'H', "hpt"}}, {{"2:345/100", 'H'}}},
      // The repeated line's hit would give the same mark again.
      {"a repeated line gives no second hit; the hit names the spelling on the path",
       viaText({"gw1.x2.y3", "GW1.X2.Y3"}), "2:345/7", {{'T', "Tosser"}}, {{"gw1.x2.y3", 'T'}}},
      {"thousands of lines of one system give one hit per letter",
       "b" + [] {
         std::string lines;
         // The first line gives only 'H'. The second, with "hpt X", adds 'X' and 'x' to the same
         // element, since its repeated address was not added. The other 4998 lines find all three
         // letters set and add nothing; the line of 2:345/1 starts a new element and an empty set.
         for (int i = 0; i < 5000; ++i) lines += via("2:345/7", i % 2 == 0 ? "hpt" : "hpt X");
         return lines;
       }() + via("2:345/1", "hpt X"),
       "2:345/7", {{'H', "hpt"}, {'X', "X"}, {'x', "X"}},
       {{"2:345/7", 'H'}, {"2:345/7", 'X'}, {"2:345/7", 'x'}, {"2:345/1", 'H'}, {"2:345/1", 'X'}, {"2:345/1", 'x'}}},
      {"a system seen again later on the path is hit again", viaText({"2:345/7", "2:345/100", "2:345/7"}),
       "2:345/7", {{'T', "Tosser"}}, {{"2:345/7", 'T'}, {"2:345/100", 'T'}, {"2:345/7", 'T'}}},
      {"the match-all rule hits every line that gave an address",
       "b" + via("2:345/7") + "\r\x01Via nothing to see" + via("2:345/1"), "2:345/7", {{'A', "*"}},
       {{"2:345/7", 'A'}, {"2:345/1", 'A'}}},
      {"a line without an address gives no hit", "b\r\x01Via hpt only here", "2:345/7", {{'H', "hpt"}}, {}},
      {"the hit names the line's address, not the origin added before it", "b" + via("2:345/8.1", "hpt"),
       "2:345/7", {{'H', "hpt"}}, {{"2:345/8.1", 'H'}}},
      {"the kludge itself is part of the line", viaText({"2:345/7"}), "2:345/7", {{'V', "^\x01Via 2:345"}},
       {{"2:345/7", 'V'}}},
  };
  for (const tHitCase& c : cases) {
    SCOPED_TRACE(c.what);
    while (rules.count() > 0) rules.remove(0);
    // Starts from an empty list, or the letters of the case before would turn up among these hits.
    for (const auto& [letter, pattern] : c.rules) addRule(rules, letter, pattern);
    extract(c.text, c.origin);
    EXPECT_EQ(hitsOf(path), c.hits);
  }
}

// A literal rule is searched in the whole text from line to line; the same
// rule in parentheses goes through the library line by line. Both must give
// the same hits, also for matches in lines that are not read (body lines,
// lines without an address, overlong lines), matches running over a line
// break, and several on a line. Each round takes a random choice of the
// rules, so that lines are also read with no rule that matches everywhere.
TEST_F(ViaPathTest, LiteralRulesHitWhatTheLibraryHits) {
  // Two of these hold a line break and so can match in the text but in no line. For "a\rb" a match
  // may begin at a line's last byte, lineEnd - 1, and end at lineEnd + 2, which tryRules refuses
  // because it runs past lineEnd.
  const std::vector<std::string> literals = {"hpt/", "Tarnwick", "t/l", "\r\x01Via", "a\rb", "", "Via 2:5", "b"};
  // Halves such as "hp" and "t/lnx" can meet to form a match, and the run of 1030 bytes alone
  // takes a line over the limit of 1024, so that the search also has to pass matches in lines that
  // are skipped.
  const std::vector<std::string> pieces = {"hpt/", "hp", "t/lnx", "Tarnwick", "Tarn", "wick", "a", "b", "\r",
                                           "\x01Via ", "2:5020/52", "2:345/7.1", " @19980404.120000.UTC ",
                                           std::string(1030, 'x')};
  // A fixed seed gives the same texts on every run, so a failing round can be repeated.
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    std::string text = "b";
    for (std::size_t line = random() % 8; line > 0; --line) {
      text += random() % 3 == 0 ? "\r" : "\r\x01Via ";
      for (std::size_t piece = random() % 6; piece > 0; --piece) text += pieces[random() % pieces.size()];
    }
    std::vector<bool> chosen;
    for (std::size_t r = 0; r < literals.size(); ++r) chosen.push_back(random() % 2 == 0);
    SCOPED_TRACE(testing::PrintToString(text) + " rules " + testing::PrintToString(chosen));
    std::vector<std::pair<std::string, char>> hitsByLibrary;
    // The library's pass runs first, so its hits are there to compare when the literal pass has
    // read the same text.
    for (const bool literal : {false, true}) {
      while (rules.count() > 0) rules.remove(0);
      for (std::size_t r = 0; r < literals.size(); ++r) {
        if (!chosen[r]) continue;
        const std::string pattern = literal ? literals[r] : "(" + literals[r] + ")";
        // The letter comes from the rule's place in the full list, 'A' for the first to 'H' for
        // the eighth, so it stays the same in both passes and whichever rules were left out.
        addRule(rules, static_cast<char>('A' + r), pattern.c_str());
      }
      extract(text, "2:345/7");
      if (!literal) {
        hitsByLibrary = hitsOf(path);
      } else {
        ASSERT_EQ(hitsOf(path), hitsByLibrary);
      }
    }
  }
}

// The last element gets no merge step, so its entry stays noEntry and the root is found by name
// alone. It takes the mark T9 yet keeps its day 1. The line of 2:345/100 names another program and
// leaves no mark.
TEST_F(ViaPathTest, OwnLineMarksTheRootWhenItsNameIsTheSameBytes) {
  addRule(rules, 'T', "Tarnwick");
  const std::string text = viaText({"2:345/100"}) + via("2:345/1", "Tarnwick " + std::string(programVersion)) + "\r";
  extract(text, "2:345/7");
  mergeAndMark();
  EXPECT_EQ(treeShape(root), "2:345/1@1[T9]{2:345/100@9}");
}

// The merge puts gw1.x2.y3 into the node GW1.x2.y3, so that hit's hint leads to a node of another
// spelling. That node must stay unmarked, while the node spelled gw1.x2.y3 under 2:345/5, which is
// off the route, gets both marks.
TEST_F(ViaPathTest, HitsMarkEveryNodeOfExactlyThatName) {
  // GW1.x2.y3 is the same system to the merge, but not to the marks.
  tRouteNode* upper = root.addChild("GW1.x2.y3", 3);
  tRouteNode* other = root.addChild("2:345/5", 3);
  // The mark of day 2 has to become h9, not stand beside a second 'h'; the node's own day stays 3,
  // since marking does not count as being seen.
  other->addChild("gw1.x2.y3", 3)->markFlag('h', 2);
  // Bears the root's name, so a hit for 2:345/1 must mark both this node and the root.
  upper->addChild("2:345/1", 3);
  addRule(rules, 'h', "hpt");
  addRule(rules, 'H', "hpt");
  extract("b" + via("gw1.x2.y3", "hpt") + via("2:345/1", "hpt"), "2:345/7");
  mergeAndMark();
  EXPECT_EQ(treeShape(root),
            "2:345/1@1[h9,H9]{GW1.x2.y3@9{2:345/1@3[h9,H9]},2:345/5@3{gw1.x2.y3@3[h9,H9]}}");
}

// Both addresses are over 40000 bytes, but it is the length of the line that stops them: the
// reader goes on to the next line before it adds an address or tries a rule. So even the rule that
// matches everything gives no hit there.
TEST_F(ViaPathTest, OverlongLinesAreNotRead) {
  addRule(rules, 'A', "*");
  const std::string longNode = "2:345/" + std::string(40000, '7');
  const std::string longDomain = std::string(20000, 'a') + "." + std::string(20000, 'b') + ".org";
  for (const std::string& address : {longNode, longDomain}) {
    SCOPED_TRACE(address.substr(0, 12));
    extract("b" + via("2:345/100") + via(address) + via("2:345/1"), "2:345/7");
    EXPECT_EQ(pathOf(path), (std::vector<std::string>{"2:345/100", "2:345/1"}));
    EXPECT_EQ(hitsOf(path), (std::vector<std::pair<std::string, char>>{{"2:345/100", 'A'}, {"2:345/1", 'A'}}));
  }
}

TEST_F(ViaPathTest, LinesUpTo1024BytesAreRead) {
  const std::string head = "\x01Via 2:345/7 ";
  // The head is 13 bytes, the kludge byte included, so 1011 more make a line of exactly 1024. The
  // line breaks around it do not count. One byte more, in the second extract, and the line is
  // dropped.
  const std::string longest = head + std::string(1024 - head.size(), 'x');
  extract("b\r" + longest + via("2:345/1"), "2:345/7");
  EXPECT_EQ(pathOf(path), (std::vector<std::string>{"2:345/7", "2:345/1"}));
  extract("b\r" + longest + "x" + via("2:345/1"), "2:345/7");
  EXPECT_EQ(pathOf(path), (std::vector<std::string>{"2:345/1"}));
}

// The text gives 301 elements, of which the first 101 are dropped. Element 101 is hop 102, so hops
// 102 to 300 and this system remain, 200 in all, and the numbers in the hits move down by 101 to
// match.
TEST_F(ViaPathTest, LongPathKeepsTheHopsNearestThisSystem) {
  addRule(rules, 'A', "*");
  std::string text = "b";
  for (int hop = 1; hop <= 300; ++hop) text += via("1:1/" + std::to_string(hop));
  text += via("2:345/1");
  extract(text, "2:345/7");

  std::vector<std::string> expected;
  for (int hop = 102; hop <= 300; ++hop) expected.push_back("1:1/" + std::to_string(hop));
  expected.emplace_back("2:345/1");
  EXPECT_EQ(pathOf(path), expected);
  // Only the hops kept give hits, so a message's hits are bounded like its
  // path.
  const std::vector<std::pair<std::string, char>> hits = hitsOf(path);
  // Asserted rather than expected, because the next lines index up to 199.
  ASSERT_EQ(hits.size(), 200u);
  EXPECT_EQ(hits[0].first, "1:1/102");
  EXPECT_EQ(hits[199].first, "2:345/1");

  mergeAndMark();
  const tRouteNode* node = &root;
  int depth = 0;
  while (node->childCount() > 0) {
    // Going down by the first child shows the whole tree only if it is a single chain, so any
    // branch ends the test.
    ASSERT_EQ(node->childCount(), 1);
    node = node->child(0);
    ++depth;
  }
  // One less than the 200 elements kept, as the last of them is the root; the deepest node is the
  // kept hop farthest from this system.
  EXPECT_EQ(depth, 199);
  EXPECT_EQ(node->name, "1:1/102");
}

// A line that opens with the kludge and a blank has its address read in
// place; the same line behind a byte that is no digit, colon or letter of a
// name goes through the search of the whole line, as does one whose kludge
// has no blank after it. Both must give the same
// path, the same origin test and the same hits, on lines made of the bytes
// the reading stops at.
TEST_F(ViaPathTest, LinesReadInPlaceGiveWhatTheSearchGives) {
  // A literal and a pattern in parentheses, so that hits come both from the search of the whole
  // text and from the search of each line.
  addRule(rules, 'T', "Tosser");
  addRule(rules, 'H', "(hpt)");
  addRule(rules, 'A', "*");
  const std::vector<std::string> pieces = {"2:345/7", "2:345/7.3", "2:345/07.3", "2:345/1", "1:2/3:4/5.6",
                                           "2:345/",  "2:",        "7",          "99999",   ":",
                                           "/",       ".",         " ",          "gw1.x2.y3", " @19980404.120000.UTC",
                                           " Tosser", " hpt",      "\x01Via "};
  // The first origin can equal the address of a point line, and then nothing is added; the second
  // has no point, so it differs from every point address and goes before the first one.
  const std::vector<const char*> origins = {"2:345/7.3", "2:345/7", "2:345/07.3"};
  std::mt19937 random(41);
  std::size_t elements = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> bodies;
    for (std::size_t line = 1 + random() % 6; line > 0; --line) {
      // Now and then the kludge without its blank.
      std::string body = random() % 4 == 0 ? "\x01Via" : "\x01Via ";
      for (std::size_t piece = random() % 5; piece > 0; --piece) body += pieces[random() % pieces.size()];
      bodies.push_back(body);
    }
    const char* origin = origins[random() % origins.size()];
    std::vector<std::string> readInPlace;
    std::vector<std::pair<std::string, char>> hitsInPlace;
    for (const bool behindAByte : {false, true}) {
      // The first line is where reading starts in either text.
      std::string text = "b" + via("9:9/9");
      // With the dash in front, these lines no longer open with the kludge and take the reader's
      // other branch, which looks for the line's end first and then for a kludge anywhere in the
      // line.
      for (const std::string& body : bodies) text += (behindAByte ? "\r-" : "\r") + body;
      SCOPED_TRACE(testing::PrintToString(text) + " from " + origin);
      extract(text, origin);
      if (!behindAByte) {
        readInPlace = pathOf(path);
        hitsInPlace = hitsOf(path);
      } else {
        ASSERT_EQ(pathOf(path), readInPlace);
        ASSERT_EQ(hitsOf(path), hitsInPlace);
      }
    }
    elements += readInPlace.size();
  }
  // The line of 9:9/9 gives one element in each of the 3000 rounds, so more than 6000 must come
  // from the random lines and the origins put before them.
  EXPECT_GT(elements, 9000u) << "the random lines must give addresses";
}

// ------------------------------------------------- hits against the walk

// The whole-tree walk, hit by hit on each node before its children.
void markByWalk(tRouteNode& node, const tRoutePath& hits, std::int32_t day) {
  // Compares names by bytes, as the marks require, and uses no index, so it can serve as the
  // measure for applyFlagHits. On each node the hits are applied in their order on the path.
  for (const tRoutePath::tHit& hit : hits.hits) {
    if (node.name == hits.hitName(hit)) node.markFlag(hit.letter, day);
  }
  for (std::int32_t i = 0; i < node.childCount(); ++i) markByWalk(*node.child(i), hits, day);
}

// The same tree every time for the same seed: names from a small pool with
// case variants and a nameless node, some marks already set.
void growTree(tRouteNode& root, std::uint32_t seed) {
  static const char* const names[] = {"2:345/7", "2:345/7.0", "GW1.x2.y3", "gw1.x2.y3", "2:345/1", "1:1/1", ""};
  // Nodes stay listed by pointer while more children are added, so a node must keep its address
  // when its parent gains another. Any node so far may become a parent, which makes the tree both
  // wide and deep.
  std::vector<tRouteNode*> nodes{&root};
  std::uint32_t state = seed;
  auto next = [&state] {
    // Unsigned arithmetic wraps modulo 2 to the 32nd, so the sequence depends on the seed alone.
    // Every call moves it on: a change in the number or order of the calls gives another tree.
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFF;
  };
  for (int i = 0; i < 400; ++i) {
    tRouteNode* parent = nodes[next() % nodes.size()];
    tRouteNode* child = parent->addChild(names[next() % std::size(names)], 3);
    if (next() % 4 == 0) child->markFlag("abA"[next() % 3], 2);
    nodes.push_back(child);
  }
}

// The hits as a message of these elements would give them.
void addHit(tRoutePath& hits, std::string_view address, char letter) {
  // The element's number is the size before the push; with the two lines swapped, each hit would
  // point one past its element.
  hits.hits.push_back({static_cast<std::uint32_t>(hits.elements.size()), letter});
  hits.elements.push_back(address);
}

// Clears the hits, whose numbers refer to the former elements. The steps and entries need no
// clearing here, as mergeRoutePath makes them anew.
void setPath(tRoutePath& path, std::initializer_list<std::string_view> elements) {
  path.elements.assign(elements.begin(), elements.end());
  path.hits.clear();
}

TEST(ApplyFlagHitsTest, AgreesWithTheWholeTreeWalk) {
  tRouteNode byIndex;
  tRouteNode byWalk;
  byIndex.name = byWalk.name = "2:345/1";
  growTree(byIndex, 17);
  growTree(byWalk, 17);
  // The comparisons below mean something only if both trees start out equal.
  ASSERT_EQ(treeShape(byIndex), treeShape(byWalk));

  tRoutePath hits;
  const char* const addresses[] = {"2:345/7", "GW1.x2.y3", "gw1.x2.y3", "2:345/1", "GW1.X2.Y3", "9:9/9", ""};
  for (int i = 0; i < 40; ++i) addHit(hits, addresses[(i * 7) % std::size(addresses)], "abcA"[(i * 5) % 4]);

  // This one index serves the rest of the test, through two merges and three rounds of marks, so
  // whatever it keeps about names must stay right as nodes join. The path called hits is never
  // merged, so its entries are empty and its marks go without a hint.
  tRouteIndex index(byIndex);
  applyFlagHits(hits, index, kToday);
  markByWalk(byWalk, hits, kToday);
  EXPECT_EQ(treeShape(byIndex), treeShape(byWalk));

  // Nodes the merge adds through the index are found by later hits.
  tRoutePath path;
  setPath(path, {"gw1.x2.y3", "2:345/7", "2:345/1"});
  mergeRoutePath(path, index, kToday);
  {
    // The other tree gets the same merge through an index of its own, so the two can differ only
    // in how they are marked.
    tRouteIndex walkIndex(byWalk);
    mergeRoutePath(path, walkIndex, kToday);
  }
  // A day later than the first round, so that a mark left unrefreshed would show as 9 instead of
  // 10.
  applyFlagHits(hits, index, kToday + 1);
  markByWalk(byWalk, hits, kToday + 1);
  EXPECT_EQ(treeShape(byIndex), treeShape(byWalk));

  // A name marked once today is marked again when a node of that name has
  // joined since: the new node gets the marks, the others keep theirs.
  tRoutePath longer;
  // Read from the end, 2:345/7 and gw1.x2.y3 become steps, GW1.x2.y3 is skipped as equal to the
  // step before it, and 2:345/7 follows: three steps down from the root.
  setPath(longer, {"2:345/7", "GW1.x2.y3", "gw1.x2.y3", "2:345/7", "2:345/1"});
  mergeRoutePath(longer, index, kToday + 1);
  {
    tRouteIndex walkIndex(byWalk);
    mergeRoutePath(longer, walkIndex, kToday + 1);
  }
  applyFlagHits(hits, index, kToday + 1);
  markByWalk(byWalk, hits, kToday + 1);
  EXPECT_EQ(treeShape(byIndex), treeShape(byWalk));
}

}  // namespace
