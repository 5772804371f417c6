/*
 * Checks the Graphviz text written for small trees, as a whole for the worked example and line by
 * line elsewhere. The helper dot finds the loops and writes the graph in one go, with exampleDay,
 * 1998-04-04, as today. Vertices are numbered when the walk first meets them, one branch to its
 * end before the next, and edges run from child to parent, so the expected n numbers follow from
 * the shape of the tree.
 */
#include "routes/route_dot.h"

#include <gtest/gtest.h>

#include "routes/view_test_support.h"

namespace {

using view_testing::buildWorkedExample;
using view_testing::capture;
using view_testing::exampleDay;

std::string dot(const tRouteNode& root, std::int32_t period) {
  // Loops are known by node address, so they have to come from this same tree, unchanged since.
  tRouteLoops loops = findRouteLoops(root);
  return capture([&](tOutputBuffer& out) { writeRouteDot(root, loops, exampleDay, period, out); });
}

TEST(RouteDotTest, WorkedExampleGraph) {
  tRouteNode root;
  buildWorkedExample(root);
  // PERIOD 60: 2:5030/1, last seen 40 days ago, is past half of it.
  EXPECT_EQ(dot(root, 60),
            "digraph routes {\n"
            "  rankdir=LR;\n"
            "  node [shape=box];\n"
            "  n0 [label=\"2:5020/52\", shape=doubleoctagon, style=filled, fillcolor=lightblue];\n"
            "  n1 [label=\"2:5020/10\\n[AR]\"];\n"
            "  n2 [label=\"2:463/68\"];\n"
            "  n3 [label=\"2:460/58.1\"];\n"
            "  n4 [label=\"2:5030/1\"];\n"
            "  n1 -> n0 [label=\"1998-04-04\"];\n"
            "  n2 -> n1 [label=\"1998-04-04\"];\n"
            "  n3 -> n2 [label=\"1998-04-02\"];\n"
            "  n4 -> n0 [label=\"1998-02-23\", style=dashed];\n"
            "}\n");
}

TEST(RouteDotTest, OneVertexPerSystemAndOneEdgePerRelation) {
  tRouteNode root;
  root.name = "2:5020/52";
  // 2:5020/ABC handed mail to 2:5020/10 along two branches; the edge keeps
  // the later day, and both spellings are one system with both letters.
  tRouteNode* viaA = root.addChild("2:5020/10", exampleDay);
  // This spelling is met first, as n2, and becomes the label; H therefore precedes G.
  viaA->addChild("2:5020/ABC", exampleDay - 5)->markFlag('H', exampleDay);
  tRouteNode* viaB = root.addChild("2:5030/1", exampleDay);
  viaB->addChild("2:5020/10", exampleDay)->addChild("2:5020/abc", exampleDay - 1)->markFlag('G', exampleDay);
  // Half of 1000 days is far above the ages here, so no edge is dashed.
  std::string text = dot(root, 1000);
  EXPECT_NE(text.find("  n2 [label=\"2:5020/ABC\\n[HG]\"];\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("2:5020/abc"), std::string::npos) << text;
  EXPECT_NE(text.find("  n2 -> n1 [label=\"1998-04-03\"];\n"), std::string::npos) << text;
  // The first and last match coincide, so the edge is written once.
  EXPECT_EQ(text.find("n2 -> n1"), text.rfind("n2 -> n1"));
  EXPECT_NE(text.find("  n1 -> n3 [label=\"1998-04-04\"];\n"), std::string::npos) << text;
}

TEST(RouteDotTest, LoopEdgesAreRedAndFutureDaysFresh) {
  tRouteNode root;
  root.name = "2:345/7";
  root.addChild("2:345/100", exampleDay)->addChild("2:345/7", exampleDay + 1);
  // With PERIOD 2, one day old is within half of it, two days are past.
  root.addChild("2:345/8", exampleDay - 1);
  root.addChild("2:345/9", exampleDay - 2);
  std::string text = dot(root, 2);
  EXPECT_NE(text.find("  n2 -> n0 [label=\"1998-04-03\"];\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  n3 -> n0 [label=\"1998-04-02\", style=dashed];\n"), std::string::npos) << text;
  // The repeated 2:345/7 shares the root's vertex n0. Its day lies ahead of today, so the edge is
  // not dashed.
  EXPECT_NE(text.find("  n0 -> n1 [label=\"1998-04-05\", color=red, fontcolor=red, penwidth=2];\n"),
            std::string::npos)
      << text;
  // Opposite directions are separate edges, so this one stays plain.
  EXPECT_NE(text.find("  n1 -> n0 [label=\"1998-04-04\"];\n"), std::string::npos) << text;
}

TEST(RouteDotTest, LabelsCannotBreakOutOfTheirQuotes) {
  tRouteNode root;
  root.name = "a\"b\\c&d";
  root.addChild(std::string("\x01\xE9", 2), exampleDay);
  std::string text = dot(root, 1000);
  // The closing bracket is left out because the root's shape attributes follow.
  EXPECT_NE(text.find("[label=\"a\\\"b\\\\c&amp;d\""), std::string::npos) << text;
  // Graphviz receives two backslashes and shows one; 0xE9 is 233.
  EXPECT_NE(text.find("[label=\"\\\\x01&#233;\"]"), std::string::npos) << text;
}

}  // namespace
