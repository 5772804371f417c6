/*
 * Renders hand-built trees through a tTreeView and writeRouteJson into a string. The small example
 * is compared whole, which fixes member order and line breaks; the other tests search the text for
 * the pieces they are about, or count them.
 */
#include "views/route_json.h"

#include <gtest/gtest.h>

#include "views/view_test_support.h"

namespace {

using view_testing::buildWorkedExample;
using view_testing::capture;

// The period is 30 days here, which decides what counts as expired when markExpired is set.
std::string json(const tRouteNode& root, bool showFlags = true, bool markExpired = false) {
  const tTreeView view(root, view_testing::exampleDay, 30, showFlags, markExpired);
  return capture([&](tOutputBuffer& out) { writeRouteJson(view, out); });
}

// The root's "flags" stays as an empty list, since flags are left out only when the view hides
// them.
TEST(RouteJsonTest, WorkedExampleTree) {
  tRouteNode root;
  buildWorkedExample(root);
  EXPECT_EQ(json(root),
            "{\"name\":\"2:5020/52\",\"thisSystem\":true,\"started\":\"1997-12-25\",\"flags\":[],\"children\":[\n"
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
  hop->addChild("2:345/7", view_testing::exampleDay);
  // A name of raw bytes and a flag letter that is a quote.
  root.addChild(std::string("bad\"\x01\xFF", 6), view_testing::exampleDay)->markFlag('"', view_testing::exampleDay);
  std::string text = json(root);
  EXPECT_NE(text.find("{\"name\":\"2:345/7\",\"lastSeen\":\"1998-04-04\",\"flags\":[],\"loop\":true,\"children\":[]}"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("\"loop\""), text.rfind("\"loop\""));
  EXPECT_NE(text.find("\"name\":\"bad\\\"\\u0001\\u00ff\""), std::string::npos) << text;
  EXPECT_NE(text.find("{\"letter\":\"\\\"\""), std::string::npos) << text;
  // Apart from line breaks the output must be printable ASCII, whatever bytes the names hold.
  for (char c : text) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << static_cast<int>(c);
}

TEST(RouteJsonTest, FlagsLeftOutOrExpiredEntriesMarked) {
  tRouteNode root;
  buildWorkedExample(root);
  // 2:5030/1 was last seen 40 days ago: past PERIOD 30, as its flag.
  root.child(1)->markFlag('H', view_testing::exampleDay - 31);
  // Seen on exampleDay, yet expected as expired, because it hangs below an expired node.
  root.child(1)->addChild("2:5030/2", view_testing::exampleDay);
  std::string stored = json(root, true, true);
  EXPECT_NE(stored.find("{\"name\":\"2:5030/1\",\"lastSeen\":\"1998-02-23\",\"flags\":[{\"letter\":\"H\","
                        "\"lastSeen\":\"1998-03-04\",\"expired\":true}],\"expired\":true,\"children\":[\n"
                        "{\"name\":\"2:5030/2\",\"lastSeen\":\"1998-04-04\",\"flags\":[],\"expired\":true,"),
            std::string::npos)
      << stored;
  // The mark, 2:5030/1 and its child; nothing else.
  std::size_t marks = 0;
  for (std::size_t at = stored.find("\"expired\":true"); at != std::string::npos; at = stored.find("\"expired\"", at + 1)) {
    ++marks;
  }
  EXPECT_EQ(marks, 3u) << stored;
  std::string shown = json(root, false, false);
  EXPECT_EQ(shown.find("flags"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("expired"), std::string::npos) << shown;
}

// Each name differs, so no node is a loop, and without marks each '{' opens a node: 100000
// descendants and the root make 100001. A walk that called itself for each level could exhaust the
// machine's stack here.
TEST(RouteJsonTest, DeepTreeIsWrittenWithoutRecursion) {
  tRouteNode root;
  root.name = "2:1/1";
  tRouteNode* node = &root;
  for (int depth = 0; depth < 100000; ++depth) node = node->addChild("2:1/" + std::to_string(depth + 2), 1);
  std::string text = json(root);
  EXPECT_EQ(std::count(text.begin(), text.end(), '{'), 100001);
  EXPECT_EQ(text.substr(text.size() - 5), "]}]}\n");
}

}  // namespace
