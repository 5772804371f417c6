/*
 * Builds small route trees in memory and compares the JSON text written for them with exact
 * strings. Each test passes its tree through json, which finds the loops first because the writer
 * takes the loop set as an argument. The cases cover nesting and layout, loop marks, escaping of
 * raw bytes, and a chain of 100001 nodes.
 */
#include "routes/route_json.h"

#include <gtest/gtest.h>

#include "routes/view_test_support.h"

namespace {

using view_testing::buildWorkedExample;
using view_testing::capture;

// The loop set holds addresses of nodes in root's tree, so the tree must stay unchanged between
// the search and the writing.
std::string json(const tRouteNode& root) {
  tRouteLoops loops = findRouteLoops(root);
  return capture([&](tOutputBuffer& out) { writeRouteJson(root, loops, out); });
}

TEST(RouteJsonTest, WorkedExampleTree) {
  tRouteNode root;
  buildWorkedExample(root);
  // A line break follows the bracket that opens a non-empty list of children and the comma between
  // siblings; flags and empty lists stay on one line.
  EXPECT_EQ(json(root),
            "{\"name\":\"2:5020/52\",\"lastSeen\":\"1997-12-25\",\"flags\":[],\"children\":[\n"
            "{\"name\":\"2:5020/10\",\"lastSeen\":\"1998-04-04\",\"flags\":[{\"letter\":\"A\",\"lastSeen\":"
            "\"1998-04-03\"},{\"letter\":\"R\",\"lastSeen\":\"1998-04-04\"}],\"children\":[\n"
            "{\"name\":\"2:463/68\",\"lastSeen\":\"1998-04-04\",\"flags\":[],\"children\":[\n"
            "{\"name\":\"2:460/58.1\",\"lastSeen\":\"1998-04-02\",\"flags\":[],\"children\":[]}]}]},\n"
            "{\"name\":\"2:5030/1\",\"lastSeen\":\"1998-02-23\",\"flags\":[],\"children\":[]}]}\n");
}

TEST(RouteJsonTest, LoopsAreMarkedAndNetworkBytesEscaped) {
  tRouteNode root;
  root.name = "2:345/7";
  tRouteNode* hop = root.addChild("2:345/100", view_testing::exampleDay);
  // Repeats the root's name two levels down, so this node is the only loop in the tree.
  hop->addChild("2:345/7", view_testing::exampleDay);
  // A name of raw bytes and a flag letter that is a quote.
  root.addChild(std::string("bad\"\x01\xFF", 6), view_testing::exampleDay)->markFlag('"', view_testing::exampleDay);
  std::string text = json(root);
  EXPECT_NE(text.find("{\"name\":\"2:345/7\",\"lastSeen\":\"1998-04-04\",\"flags\":[],\"loop\":true,\"children\":[]}"),
            std::string::npos)
      << text;
  // First and last occurrence coincide only if the key stands once; the check above has already
  // ruled out that it is absent.
  EXPECT_EQ(text.find("\"loop\""), text.rfind("\"loop\""));
  EXPECT_NE(text.find("\"name\":\"bad\\\"\\u0001\\u00ff\""), std::string::npos) << text;
  EXPECT_NE(text.find("{\"letter\":\"\\\"\""), std::string::npos) << text;
  // Bytes from 0x80 up fail whether char is signed or not: as negative values they fall below
  // 0x20, as positive ones they are not below 0x7F.
  for (char c : text) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << static_cast<int>(c);
}

TEST(RouteJsonTest, DeepTreeIsWrittenWithoutRecursion) {
  tRouteNode root;
  root.name = "2:1/1";
  tRouteNode* node = &root;
  // Names run from 2:1/2 to 2:1/100001, all different, so no node is a loop.
  for (int depth = 0; depth < 100000; ++depth) node = node->addChild("2:1/" + std::to_string(depth + 2), 1);
  std::string text = json(root);
  // With no flags in the tree, each opening brace is one node: the root and 100000 below it.
  EXPECT_EQ(std::count(text.begin(), text.end(), '{'), 100001);
  EXPECT_EQ(text.substr(text.size() - 5), "]}]}\n");
}

}  // namespace
