#include "routes/route_index.h"

#include <gtest/gtest.h>

#include <algorithm>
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
}

}  // namespace
