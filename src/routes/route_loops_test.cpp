#include "routes/route_loops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/text.h"

namespace {

TEST(RouteLoopsTest, RepeatedSystemOnOneBranchIsMarked) {
  // 2:345/7 -> 2:345/100 -> 2:345/7 reached this node 2:5020/52; on another
  // branch 2:345/7 appears once and is no loop.
  tRouteNode root;
  root.name = "2:5020/52";
  tRouteNode* first = root.addChild("2:345/7", 1);
  tRouteNode* middle = first->addChild("2:345/100", 1);
  tRouteNode* repeat = middle->addChild("2:345/7", 1);
  tRouteNode* beyond = repeat->addChild("2:345/9", 1);
  tRouteNode* other = root.addChild("2:345/100", 1);
  tRouteNode* sibling = other->addChild("2:345/7", 1);

  tRouteLoops loops = findRouteLoops(root);
  EXPECT_EQ(loops.size(), 1u);
  EXPECT_TRUE(loops.count(repeat));
  for (const tRouteNode* clean : {&root, first, middle, beyond, other, sibling}) EXPECT_FALSE(loops.count(clean));
}

TEST(RouteLoopsTest, NamesCompareWithAsciiCaseFoldedAndTheRootCounts) {
  tRouteNode root;
  root.name = "hub.Example";
  tRouteNode* back = root.addChild("HUB.example", 1);
  tRouteNode* twice = back->addChild("2:1/1", 1)->addChild("2:1/1", 1);
  // Only ASCII letters fold: these bytes differ.
  tRouteNode* notSame = root.addChild("hub.ex\xC1mple", 1)->addChild("hub.ex\xE1mple", 1);
  tRouteLoops loops = findRouteLoops(root);
  EXPECT_TRUE(loops.count(back));
  EXPECT_TRUE(loops.count(twice));
  EXPECT_FALSE(loops.count(notSame));
  EXPECT_EQ(loops.size(), 2u);
}

TEST(RouteLoopsTest, DeepBranchIsWalkedWithoutRecursion) {
  tRouteNode root;
  root.name = "2:1/1";
  tRouteNode* node = &root;
  for (int depth = 0; depth < 200000; ++depth) node = node->addChild(depth % 2 == 0 ? "2:1/2" : "2:1/3", 1);
  // Every node below the first two repeats one of them.
  EXPECT_EQ(findRouteLoops(root).size(), 200000u - 2);
}

// Random trees with branches long enough that the names on one branch
// are many, and names that leave a branch as its walk turns back, against
// asking every ancestor of every node.
TEST(RouteLoopsTest, AgreesWithAskingEveryAncestor) {
  const std::vector<std::string> names = {"2:1/1", "2:1/2", "2:1/2.1", "a.B", "A.b", "", "x"};
  std::mt19937 random(3);
  for (int tree = 0; tree < 20; ++tree) {
    SCOPED_TRACE(tree);
    tRouteNode root;
    root.name = names[random() % names.size()];
    // Each node with its parent's number.
    std::vector<std::pair<tRouteNode*, std::size_t>> nodes{{&root, 0}};
    for (int i = 0; i < 400; ++i) {
      // Mostly below one of the newest nodes, so branches grow long.
      const std::size_t newest = nodes.size() - 1 - std::min<std::size_t>(random() % 3, nodes.size() - 1);
      const std::size_t parent = random() % 4 == 0 ? random() % nodes.size() : newest;
      nodes.push_back({nodes[parent].first->addChild(names[random() % names.size()], 1), parent});
    }
    tRouteLoops expected;
    for (std::size_t i = 1; i < nodes.size(); ++i) {
      for (std::size_t above = nodes[i].second;; above = nodes[above].second) {
        if (foldedText(nodes[above].first->name) == foldedText(nodes[i].first->name)) {
          expected.insert(nodes[i].first);
          break;
        }
        if (above == 0) break;
      }
    }
    EXPECT_EQ(findRouteLoops(root), expected);
  }
}

}  // namespace
