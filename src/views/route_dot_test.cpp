/*
 * Builds small route trees by hand, renders each through a tTreeView and writeRouteDot into a
 * string, and checks the Graphviz text. The first tests and the last compare exact lines, so they
 * depend on vertex numbers, which follow a depth-first walk from the root: n0 is the root, n1 its
 * first child, then that child's children. The selection tests instead turn the text back into a
 * set of "from>to" names, so that they state which routes are drawn and not how they are numbered
 * or styled. Days are counted back from exampleDay, which prints as 1998-04-04.
 */
#include "views/route_dot.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "views/view_test_support.h"

namespace {

using view_testing::buildWorkedExample;
using view_testing::capture;
using view_testing::exampleDay;

// Also fails the calling test when writeRouteDot returns false, so a selection passed here must
// name a subtree that the tree holds, or none.
std::string dot(const tRouteNode& root, std::int32_t period, const tDotSelection& selection = {},
                bool showFlags = true, bool markExpired = false) {
  const tTreeView view(root, exampleDay, period, showFlags, markExpired);
  return capture([&](tOutputBuffer& out) { EXPECT_TRUE(writeRouteDot(view, selection, out)); });
}

// The vertices must come already indented by four spaces and ending in a newline, since they are
// pasted in as they are.
std::string cluster(int number, const char* network, const std::string& vertices) {
  return "  subgraph cluster" + std::to_string(number) + " {\n    label=\"" + network +
         "\";\n    style=rounded;\n    color=grey;\n" + vertices + "  }\n";
}

// Arrows run from child to parent, the way the mail went: n1 -> n0 means that 2:5020/10 handed
// mail to the root. The clusters appear in the order in which the walk first meets their networks.
TEST(RouteDotTest, WorkedExampleGraph) {
  tRouteNode root;
  buildWorkedExample(root);
  // PERIOD 60: 2:5030/1, last seen 40 days ago, is past half of it.
  EXPECT_EQ(dot(root, 60),
            "digraph routes {\n"
            "  rankdir=LR;\n"
            "  node [shape=box];\n" +
                cluster(0, "2:5020",
                        "    n0 [label=\"2:5020/52\", shape=doubleoctagon, style=filled, fillcolor=lightblue];\n"
                        "    n1 [label=\"2:5020/10\\n[AR]\"];\n") +
                cluster(1, "2:463", "    n2 [label=\"2:463/68\"];\n") +
                cluster(2, "2:460", "    n3 [label=\"2:460/58.1\"];\n") +
                cluster(3, "2:5030", "    n4 [label=\"2:5030/1\"];\n") +
                "  n1 -> n0 [label=\"1998-04-04\"];\n"
                "  n2 -> n1 [label=\"1998-04-04\"];\n"
                "  n3 -> n2 [label=\"1998-04-02\"];\n"
                "  n4 -> n0 [label=\"1998-02-23\", style=dashed];\n"
                "}\n");
  // Without flags shown, no letters.
  EXPECT_EQ(dot(root, 60, {}, false).find("[AR]"), std::string::npos);
}

// The walk numbers 2:5020/10 as n1, 2:5020/ABC as n2 and 2:5030/1 as n3. The second branch then
// meets n1 and n2 again and adds no vertices; the spelling met first is the one shown, and the
// letters stand in the order met, H before G.
TEST(RouteDotTest, OneVertexPerSystemAndOneEdgePerRelation) {
  tRouteNode root;
  root.name = "2:5020/52";
  // 2:5020/ABC handed mail to 2:5020/10 along two branches; the edge keeps
  // the later day, and both spellings are one system with both letters.
  tRouteNode* viaA = root.addChild("2:5020/10", exampleDay);
  viaA->addChild("2:5020/ABC", exampleDay - 5)->markFlag('H', exampleDay);
  tRouteNode* viaB = root.addChild("2:5030/1", exampleDay);
  viaB->addChild("2:5020/10", exampleDay)->addChild("2:5020/abc", exampleDay - 1)->markFlag('G', exampleDay);
  std::string text = dot(root, 1000);
  EXPECT_NE(text.find("\n  n2 [label=\"2:5020/ABC\\n[HG]\"];\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("2:5020/abc"), std::string::npos) << text;
  // The two sightings are 5 days and 1 day old; the newer gives 1998-04-03.
  EXPECT_NE(text.find("  n2 -> n1 [label=\"1998-04-03\"];\n"), std::string::npos) << text;
  // First and last occurrence being the same means the edge is written once; the check above has
  // already shown that it is there.
  EXPECT_EQ(text.find("n2 -> n1"), text.rfind("n2 -> n1"));
  EXPECT_NE(text.find("  n1 -> n3 [label=\"1998-04-04\"];\n"), std::string::npos) << text;
}

// The repeated 2:345/7 gets no vertex of its own, so its edge leaves the root's n0 and closes a
// circle with n1 -> n0. Its day lies one past exampleDay, and such a negative age must not count
// as old: the edge is red but not dashed.
TEST(RouteDotTest, LoopsRedFutureDaysFreshExpiredDotted) {
  tRouteNode root;
  root.name = "2:345/7";
  root.addChild("2:345/100", exampleDay)->addChild("2:345/7", exampleDay + 1);
  // With PERIOD 2, one day old is within half of it, two days are past,
  // three days are past PERIOD itself.
  root.addChild("2:345/8", exampleDay - 1);
  root.addChild("2:345/9", exampleDay - 2);
  root.addChild("2:345/10", exampleDay - 3);
  std::string text = dot(root, 2, {}, true, true);
  EXPECT_NE(text.find("  n2 -> n0 [label=\"1998-04-03\"];\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  n3 -> n0 [label=\"1998-04-02\", style=dashed];\n"), std::string::npos) << text;
  // Three days are past half the period as well, yet the edge is dotted only: the style for
  // expired edges replaces the dashes.
  EXPECT_NE(text.find("  n4 -> n0 [label=\"1998-04-01\", style=dotted, color=grey];\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  n0 -> n1 [label=\"1998-04-05\", color=red, fontcolor=red, penwidth=2];\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  n1 -> n0 [label=\"1998-04-04\"];\n"), std::string::npos) << text;
}

TEST(RouteDotTest, LabelsCannotBreakOutOfTheirQuotes) {
  tRouteNode root;
  root.name = "a\"b\\c&d";
  root.addChild(std::string("\x01\xE9", 2), exampleDay);
  std::string text = dot(root, 1000);
  EXPECT_NE(text.find("[label=\"a\\\"b\\\\c&amp;d\""), std::string::npos) << text;
  EXPECT_NE(text.find("[label=\"\\\\u0001\\\\u00e9\"]"), std::string::npos) << text;
}

// The edges a selection of the tree draws, as "from>to" names.
std::set<std::string> edgesDrawn(const tRouteNode& root, const tDotSelection& selection) {
  // Flags are on, but the names below are cut at the closing quote, so the trees given here must
  // carry no marks, or the letters would become part of a name.
  const tTreeView view(root, exampleDay, 1000, true, false);
  std::string text = capture([&](tOutputBuffer& out) { EXPECT_TRUE(writeRouteDot(view, selection, out)); });
  std::map<std::string, std::string> names;
  std::set<std::string> edges;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Only systems of 2:1 are recognised as vertices. The 9 added below is the length of the text
    // from the space to the opening quote: the line "    n1 [label="2:1/2"];" gives the key n1 and
    // the name 2:1/2.
    std::size_t label = line.find(" [label=\"2:1/");
    if (label != std::string::npos && line.find("->") == std::string::npos) {
      std::size_t start = line.find_first_not_of(' ');
      names[line.substr(start, label - start)] = line.substr(label + 9, line.find('"', label + 9) - label - 9);
    }
    std::size_t arrow = line.find(" -> ");
    if (arrow != std::string::npos) {
      std::size_t start = line.find_first_not_of(' ');
      std::string from = line.substr(start, arrow - start);
      std::string to = line.substr(arrow + 4, line.find(' ', arrow + 4) - arrow - 4);
      // Both names must be known by now, which holds because the vertices are written before the
      // edges. An unknown one would come out empty and fail the comparison. Being a set, the
      // result cannot show an edge drawn twice.
      edges.insert(names[from] + ">" + names[to]);
    }
  }
  return edges;
}

// The same for a small tree:
// 1 <- 2 <- 3 <- 4, 1 <- 5 <- 3 <- 6 (old), 1 <- 7 (old).
std::set<std::string> edgesOf(const tDotSelection& selection) {
  tRouteNode root;
  root.name = "2:1/1";
  tRouteNode* three = root.addChild("2:1/2", exampleDay)->addChild("2:1/3", exampleDay);
  three->addChild("2:1/4", exampleDay);
  // The second place of 2:1/3 has its own child and an older day, so the day limits of 10 and 9
  // fall on either side of this branch.
  tRouteNode* again = root.addChild("2:1/5", exampleDay)->addChild("2:1/3", exampleDay - 10);
  again->addChild("2:1/6", exampleDay - 10);
  root.addChild("2:1/7", exampleDay - 30);
  return edgesDrawn(root, selection);
}

tDotSelection selection(std::optional<std::int32_t> depth, const char* subtree, std::optional<std::int32_t> since) {
  tDotSelection result;
  result.depth = depth;
  // A null subtree has to leave the field empty, since a std::string cannot be made from a null
  // pointer.
  if (subtree != nullptr) result.subtree = subtree;
  result.sinceDays = since;
  return result;
}

// The day limit is inclusive: with 10, the routes last seen exactly 10 days ago stay and only
// 2:1/7, at 30 days, goes; with 9, the edges 2:1/3>2:1/5 and 2:1/6>2:1/3 go too. A depth of 0
// leaves the start alone, without edges.
TEST(RouteDotTest, SelectionsDrawThePartAsked) {
  struct tCase {
    tDotSelection selection;
    std::set<std::string> edges;
  };
  const std::optional<std::int32_t> any;
  const tCase cases[] = {
      {selection(any, nullptr, any),
       {"2:1/2>2:1/1", "2:1/3>2:1/2", "2:1/4>2:1/3", "2:1/5>2:1/1", "2:1/3>2:1/5", "2:1/6>2:1/3", "2:1/7>2:1/1"}},
      {selection(1, nullptr, any), {"2:1/2>2:1/1", "2:1/5>2:1/1", "2:1/7>2:1/1"}},
      {selection(0, nullptr, any), {}},
      // Both places of 2:1/3, one level each.
      {selection(1, "2:1/3", any), {"2:1/4>2:1/3", "2:1/6>2:1/3"}},
      {selection(any, "2:1/5", any), {"2:1/3>2:1/5", "2:1/6>2:1/3"}},
      {selection(any, nullptr, 10),
       {"2:1/2>2:1/1", "2:1/3>2:1/2", "2:1/4>2:1/3", "2:1/5>2:1/1", "2:1/3>2:1/5", "2:1/6>2:1/3"}},
      {selection(any, nullptr, 9), {"2:1/2>2:1/1", "2:1/3>2:1/2", "2:1/4>2:1/3", "2:1/5>2:1/1"}},
  };
  for (const tCase& c : cases) EXPECT_EQ(edgesOf(c.selection), c.edges) << c.selection.depth.value_or(-1);

  // A subtree system that the tree lacks must give false and leave the output empty, without even
  // the graph's opening line.
  tRouteNode root;
  root.name = "2:1/1";
  const tTreeView view(root, exampleDay, 1000, true, false);
  std::string text = capture([&](tOutputBuffer& out) {
    EXPECT_FALSE(writeRouteDot(view, selection(std::nullopt, "2:9/9", std::nullopt), out));
  });
  EXPECT_EQ(text, "");
}

// A place of the subtree's system below another one (a loop) is drawn as
// from each place on its own: the outer walk reaching it with fewer levels
// left, or not at all past an old route, does not take the place of its
// own walk.
TEST(RouteDotTest, NestedPlacesOfTheSubtreeEachDrawTheirLevels) {
  tRouteNode root;
  root.name = "2:1/1";
  // 2:1/1 <- 2:1/9 <- 2:1/2 (old) <- 2:1/9 <- 2:1/3 <- 2:1/4 <- 2:1/5, and
  // a second branch 2:1/9 <- 2:1/6 <- 2:1/9 <- 2:1/7 <- 2:1/8.
  tRouteNode* outer = root.addChild("2:1/9", exampleDay);
  // This route is 20 days old, so a limit of 10 days cuts it. The outer walk then also loses
  // 2:1/9>2:1/2 behind it, although that one was seen on exampleDay.
  outer->addChild("2:1/2", exampleDay - 20)
      ->addChild("2:1/9", exampleDay)
      ->addChild("2:1/3", exampleDay)
      ->addChild("2:1/4", exampleDay)
      ->addChild("2:1/5", exampleDay);
  outer->addChild("2:1/6", exampleDay)->addChild("2:1/9", exampleDay)->addChild("2:1/7", exampleDay)->addChild(
      "2:1/8", exampleDay);
  struct tCase {
    tDotSelection selection;
    std::set<std::string> edges;
  };
  const std::optional<std::int32_t> any;
  const std::set<std::string> all = {"2:1/2>2:1/9", "2:1/9>2:1/2", "2:1/3>2:1/9", "2:1/4>2:1/3", "2:1/5>2:1/4",
                                     "2:1/6>2:1/9", "2:1/9>2:1/6", "2:1/7>2:1/9", "2:1/8>2:1/7"};
  // With depth 2 only 2:1/5>2:1/4 is missing, as it lies three levels below the nearest 2:1/9;
  // depth 3 reaches it and so draws everything.
  const tCase cases[] = {
      {selection(any, "2:1/9", any), all},
      // The inner places are reached two levels down; their own walks go
      // two levels further.
      {selection(2, "2:1/9", any), {"2:1/2>2:1/9", "2:1/9>2:1/2", "2:1/3>2:1/9", "2:1/4>2:1/3", "2:1/6>2:1/9",
                                    "2:1/9>2:1/6", "2:1/7>2:1/9", "2:1/8>2:1/7"}},
      {selection(3, "2:1/9", any), all},
      {selection(1, "2:1/9", any), {"2:1/2>2:1/9", "2:1/3>2:1/9", "2:1/6>2:1/9", "2:1/7>2:1/9"}},
      // The old route stops the outer walk; the place behind it is drawn
      // from itself.
      {selection(any, "2:1/9", 10), {"2:1/3>2:1/9", "2:1/4>2:1/3", "2:1/5>2:1/4", "2:1/6>2:1/9", "2:1/9>2:1/6",
                                     "2:1/7>2:1/9", "2:1/8>2:1/7"}},
      {selection(2, "2:1/9", 10), {"2:1/3>2:1/9", "2:1/4>2:1/3", "2:1/6>2:1/9", "2:1/9>2:1/6", "2:1/7>2:1/9",
                                   "2:1/8>2:1/7"}},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.selection.depth.value_or(-1) << " " << c.selection.sinceDays.value_or(-1));
    EXPECT_EQ(edgesDrawn(root, c.selection), c.edges);
  }
}

TEST(RouteDotTest, LargeMapsCarryTheDayAsTooltip) {
  tRouteNode root;
  root.name = "2:1/1";
  // The bound is inclusive, so this adds 301 children, one edge more than may carry labels.
  for (std::size_t i = 0; i <= maxLabelledEdges; ++i) root.addChild("2:2/" + std::to_string(i + 1), exampleDay);
  std::string text = dot(root, 1000);
  EXPECT_EQ(text.find("label=\"1998"), std::string::npos);
  EXPECT_NE(text.find("  n1 -> n0 [tooltip=\"1998-04-04\"];\n"), std::string::npos) << text.substr(0, 500);
  // Leaves exactly 300 edges, the largest number that is still labelled.
  root.removeChild(0);
  EXPECT_NE(dot(root, 1000).find("  n1 -> n0 [label=\"1998-04-04\"];\n"), std::string::npos);
}

}  // namespace
