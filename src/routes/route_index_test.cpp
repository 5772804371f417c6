#include "routes/route_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Every node of the tree, parents before children.
std::vector<tRouteNode*> allNodes(tRouteNode& root) {
  std::vector<tRouteNode*> nodes{&root};
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    for (std::int32_t c = 0; c < nodes[i]->childCount(); ++c) nodes.push_back(nodes[i]->child(c));
  }
  return nodes;
}

// The nodes named exactly name, found by walking the whole tree.
std::vector<tRouteNode*> walkNamed(tRouteNode& root, const std::string& name) {
  std::vector<tRouteNode*> found;
  for (tRouteNode* node : allNodes(root)) {
    if (node->name == name) found.push_back(node);
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<tRouteNode*> sorted(std::vector<tRouteNode*> nodes) {
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

const std::vector<std::string> probes = {"2:5020/52", "2:5020/52.1", "2:5020/abc", "2:5020/ABC", "NODE.example",
                                         "node.example", "Node.Example", "2:463/68", "2:5020/1", "", "missing"};

class RouteIndex : public testing::Test {
 protected:
  void SetUp() override {
    root.name = "2:5020/52";
    tRouteNode* hub = root.addChild("2:5020/ABC", 1);
    root.addChild("2:5020/abc", 2);  // folds like the first: never found through findChild
    root.addChild("NODE.example", 3);
    hub->addChild("2:5020/52", 4);  // the root's name again, deeper
    hub->addChild("2:463/68", 5)->addChild("2:5020/52", 6);
    hub->addChild("node.example", 7);
    hub->addChild("", 8);
  }

  // Both lookups of the index agree with the tree for every node and probe.
  void expectAgreement(tRouteIndex& index) {
    for (tRouteNode* node : allNodes(root)) {
      for (const std::string& probe : probes) {
        SCOPED_TRACE("parent " + node->name + ", probe " + probe);
        EXPECT_EQ(index.findChild(*node, probe), node->findChild(probe));
      }
    }
    for (const std::string& probe : probes) {
      SCOPED_TRACE(probe);
      EXPECT_EQ(sorted(index.nodesNamed(probe)), walkNamed(root, probe));
    }
  }

  tRouteNode root;
};

TEST_F(RouteIndex, AgreesWithTheTreeWhenBuilt) {
  tRouteIndex index(root);
  EXPECT_EQ(&index.root(), &root);
  expectAgreement(index);
  EXPECT_EQ(index.findChild(root, "2:5020/abc"), root.child(0));
  EXPECT_EQ(index.nodesNamed("2:5020/52").size(), 3u);
  EXPECT_TRUE(index.nodesNamed("2:5020/52.1").empty());
}

TEST_F(RouteIndex, StaysInStepWhenChildrenAreAddedThroughIt) {
  tRouteIndex index(root);
  tRouteNode* hub = root.child(0);
  tRouteNode* point = index.addChild(*hub, "2:5020/52.1", 9);
  EXPECT_EQ(point, hub->child(hub->childCount() - 1));
  EXPECT_EQ(point->lastSeen, 9);
  // A second child that folds like an existing one stays behind it.
  index.addChild(root, "node.EXAMPLE", 10);
  index.addChild(*point, "2:5020/52", 11);
  index.addChild(*point, "2:5020/ABC", 12);
  expectAgreement(index);
  EXPECT_EQ(index.findChild(root, "node.EXAMPLE")->lastSeen, 3);
  EXPECT_EQ(index.nodesNamed("2:5020/52").size(), 4u);
  EXPECT_EQ(index.nodesNamed("2:5020/52.1"), std::vector<tRouteNode*>{point});

  // One lookup that finds a child, whatever the letter case, or adds it.
  const tRouteIndex::tFound existing = index.findOrAddChild(root, "NODE.example", 13);
  EXPECT_EQ(existing.node, index.findChild(root, "node.example"));
  EXPECT_FALSE(existing.added);
  const tRouteIndex::tFound fresh = index.findOrAddChild(*point, "2:5020/7", 14);
  EXPECT_TRUE(fresh.added);
  EXPECT_EQ(fresh.node, point->child(point->childCount() - 1));
  EXPECT_EQ(fresh.node->lastSeen, 14);
  const tRouteIndex::tFound again = index.findOrAddChild(*point, "2:5020/7", 15);
  EXPECT_EQ(again.node, fresh.node);
  EXPECT_EQ(again.entry, fresh.entry);
  EXPECT_FALSE(again.added);
  EXPECT_EQ(fresh.node->lastSeen, 14) << "found, not touched";
  expectAgreement(index);
  EXPECT_EQ(index.nodesNamed("2:5020/7"), std::vector<tRouteNode*>{fresh.node});
}

// Every node's name, day and marks, parents before children.
std::string marksOf(tRouteNode& root) {
  std::string text;
  for (tRouteNode* node : allNodes(root)) {
    text += node->name + "@" + std::to_string(node->lastSeen) + "[";
    for (std::int32_t i = 0; i < node->markCount(); ++i) {
      text += node->mark(i)->letter + std::to_string(node->mark(i)->lastSeen) + ",";
    }
    text += "]\n";
  }
  return text;
}

// Marks through the index, with repeated names and letters, new nodes in
// between, a change of day, more letters than the index remembers and
// hints right and wrong, give the marks, in the same order, that marking
// every node of the name does.
TEST(RouteIndexMarks, AgreeWithMarkingEveryNodeOfTheName) {
  const std::vector<std::string> names = {"2:5020/52", "2:5020/1", "2:5020/1.3", "a.b.c", "A.b.c", ""};
  std::string letters;
  for (char c = 'A'; c <= 'Z'; ++c) letters += c;
  for (char c = 'a'; c <= 'k'; ++c) letters += c;
  tRouteNode byIndex;
  tRouteNode byWalk;
  byIndex.name = byWalk.name = names[0];
  tRouteIndex index(byIndex);
  std::vector<tRouteNode*> indexNodes{&byIndex};
  std::vector<tRouteNode*> walkNodes{&byWalk};
  std::mt19937 random(5);
  std::int32_t day = 1;
  for (int step = 0; step < 4000; ++step) {
    const std::string& name = names[random() % names.size()];
    switch (random() % 8) {
      case 0: {
        const std::size_t parent = random() % indexNodes.size();
        indexNodes.push_back(index.addChild(*indexNodes[parent], name, day));
        walkNodes.push_back(walkNodes[parent]->addChild(name, day));
        break;
      }
      case 1:
        if (random() % 8 == 0) ++day;
        break;
      default: {
        const char letter = letters[random() % (step < 2000 ? 3 : letters.size())];
        // Entries are numbered in the order the nodes were recorded: a hint
        // names some node, of this name or another, or none at all.
        const auto hint = static_cast<std::uint32_t>(random() % (indexNodes.size() + 2));
        index.markNodesNamed(name, letter, day, random() % 4 == 0 ? tRouteIndex::noEntry : hint);
        for (tRouteNode* node : walkNodes) {
          if (node->name == name) node->markFlag(letter, day);
        }
      }
    }
  }
  EXPECT_EQ(marksOf(byIndex), marksOf(byWalk));
  EXPECT_GT(indexNodes.size(), 300u) << "the tree must grow while it is marked";
}

// A name and letter marked today is not walked again: only nodes of that
// name added since are marked. Marks taken off by hand show which nodes a
// mark visited. A name keeps that for two letters; a third makes one of
// them walk all its nodes again.
TEST(RouteIndexMarks, ANameMarkedTodayWalksOnlyItsNewNodes) {
  tRouteNode root;
  root.name = "2:5020/1";
  tRouteIndex index(root);
  std::vector<tRouteNode*> named;
  for (int i = 0; i < 3; ++i) named.push_back(index.addChild(root, "2:5020/" + std::to_string(10 + i), 5));
  for (tRouteNode* node : std::vector<tRouteNode*>(named)) named.push_back(index.addChild(*node, "x.y.z", 5));
  named.erase(named.begin(), named.begin() + 3);
  auto lettersOn = [](const tRouteNode& node) {
    std::string letters;
    for (std::int32_t i = 0; i < node.markCount(); ++i) letters += node.mark(i)->letter;
    return letters;
  };
  auto clearMarks = [&] {
    for (tRouteNode* node : named) {
      while (node->markCount() > 0) node->removeMark(0);
    }
  };
  for (char letter : std::string("AB")) index.markNodesNamed("x.y.z", letter, 9);
  for (tRouteNode* node : named) EXPECT_EQ(lettersOn(*node), "AB");
  clearMarks();
  for (char letter : std::string("AB")) index.markNodesNamed("x.y.z", letter, 9);
  for (tRouteNode* node : named) EXPECT_EQ(lettersOn(*node), "") << "walked again";

  named.push_back(index.addChild(*named[0], "x.y.z", 9));
  index.markNodesNamed("x.y.z", 'B', 9);
  EXPECT_EQ(lettersOn(*named[0]), "");
  EXPECT_EQ(lettersOn(*named[3]), "B") << "the new node";

  // A third letter takes the first one's place; B keeps its own.
  index.markNodesNamed("x.y.z", 'C', 9);
  clearMarks();
  index.markNodesNamed("x.y.z", 'A', 9);
  index.markNodesNamed("x.y.z", 'B', 9);
  for (tRouteNode* node : named) EXPECT_EQ(lettersOn(*node), "A");
  // Another day walks every node again.
  clearMarks();
  index.markNodesNamed("x.y.z", 'B', 10);
  for (tRouteNode* node : named) EXPECT_EQ(lettersOn(*node), "B");
}

}  // namespace
