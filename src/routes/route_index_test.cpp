#include "routes/route_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/text.h"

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

// Every node's place, parents before children.
std::vector<tRouteIndex::tPlace> allPlaces(const tRouteIndex& index) {
  std::vector<tRouteIndex::tPlace> places{index.rootPlace()};
  for (std::size_t i = 0; i < places.size(); ++i) {
    const tRouteIndex::tPlace parent = places[i];
    for (std::int32_t c = 0; c < parent.node->childCount(); ++c) {
      places.push_back(tRouteIndex::placeOf(parent, *parent.node->child(c)));
    }
  }
  return places;
}

std::vector<tRouteNode*> sorted(std::vector<tRouteNode*> nodes) {
  std::sort(nodes.begin(), nodes.end());
  return nodes;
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

const std::vector<std::string> probes = {"2:5020/52", "2:5020/52.1", "2:5020/abc", "2:5020/ABC", "NODE.example",
                                         "node.example", "Node.Example", "2:463/68", "2:5020/1", "", "missing"};

// Built at once or on its first change: the answers are the same.
class RouteIndex : public testing::TestWithParam<tIndexBuild> {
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
    for (const tRouteIndex::tPlace& place : allPlaces(index)) {
      for (const std::string& probe : probes) {
        SCOPED_TRACE("parent " + place.node->name + ", probe " + probe);
        EXPECT_EQ(index.findChild(place, probe), place.node->findChild(probe));
      }
    }
    for (const std::string& probe : probes) {
      SCOPED_TRACE(probe);
      EXPECT_EQ(sorted(index.nodesNamed(probe)), walkNamed(root, probe));
    }
  }

  tRouteNode root;
};

TEST_P(RouteIndex, AgreesWithTheTreeWhenBuilt) {
  tRouteIndex index(root, GetParam());
  EXPECT_EQ(&index.root(), &root);
  expectAgreement(index);
  EXPECT_EQ(index.findChild(index.rootPlace(), "2:5020/abc"), root.child(0));
  EXPECT_EQ(index.nodesNamed("2:5020/52").size(), 3u);
  EXPECT_TRUE(index.nodesNamed("2:5020/52.1").empty());
}

TEST_P(RouteIndex, StaysInStepWhenChildrenAreAddedThroughIt) {
  tRouteIndex index(root, GetParam());
  const tRouteIndex::tPlace hub = tRouteIndex::placeOf(index.rootPlace(), *root.child(0));
  const tRouteIndex::tPlace point = index.addChild(hub, "2:5020/52.1", 9);
  EXPECT_EQ(point.node, hub.node->child(hub.node->childCount() - 1));
  EXPECT_EQ(point.node->lastSeen, 9);
  // A second child that folds like an existing one stays behind it.
  index.addChild(index.rootPlace(), "node.EXAMPLE", 10);
  index.addChild(point, "2:5020/52", 11);
  index.addChild(point, "2:5020/ABC", 12);
  expectAgreement(index);
  EXPECT_EQ(index.findChild(index.rootPlace(), "node.EXAMPLE")->lastSeen, 3);
  EXPECT_EQ(index.nodesNamed("2:5020/52").size(), 4u);
  EXPECT_EQ(index.nodesNamed("2:5020/52.1"), std::vector<tRouteNode*>{point.node});
}

INSTANTIATE_TEST_SUITE_P(BuiltNowOrOnFirstChange, RouteIndex,
                         testing::Values(tIndexBuild::now, tIndexBuild::onFirstChange));

// Names are hashed a word at a time, folded as a whole: every byte value,
// at every place of a word and of the bytes after the last whole word, is
// found by each spelling the tree's own lookup folds alike, and only by
// those. The bytes next to the capitals ('@', '[', and the capitals with the
// high bit set) fold to nothing.
TEST(RouteIndexNames, AreFoundByEverySpellingThatFoldsAlike) {
  tRouteNode root;
  root.name = "2:5020/52";
  tRouteIndex index(root);
  std::vector<std::string> names;
  for (std::size_t length = 1; length <= 19; ++length) {
    for (int first = 0; first < 256; first += 7) {
      std::string name;
      for (std::size_t i = 0; i < length; ++i) name += static_cast<char>((first + 37 * static_cast<int>(i)) % 256);
      names.push_back(name);
    }
  }
  for (const std::string& name : names) index.addChild(index.rootPlace(), name, 1);
  auto spelled = [](std::string name, char (*change)(char)) {
    for (char& c : name) c = change(c);
    return name;
  };
  auto lower = [](char c) { return foldAscii(c); };
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  // A neighbour of a capital in the byte order is no letter of any case.
  auto beside = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '@' || byte == '[' || byte == '`' || byte == '{') return static_cast<char>(byte ^ 0x20);
    if ((byte & 0x7F) >= 'A' && (byte & 0x7F) <= 'Z' && byte >= 0x80) return static_cast<char>(byte ^ 0x20);
    return c;
  };
  std::size_t changed = 0;
  for (const std::string& name : names) {
    for (const std::string& probe : {spelled(name, lower), spelled(name, upper), spelled(name, beside)}) {
      SCOPED_TRACE(testing::PrintToString(probe));
      EXPECT_EQ(index.findChild(index.rootPlace(), probe), root.findChild(probe));
      if (probe != name) ++changed;
    }
    EXPECT_NE(index.findChild(index.rootPlace(), name), nullptr);
  }
  EXPECT_GT(changed, names.size()) << "the probes must differ from the names";
}

// walkDown against finding or adding step by step with the tree's own
// lookups, on a twin tree: random walks over names of which several fold
// alike, so that namesakes (whose children share keys with the first
// namesake's) are passed, new nodes are added below new nodes, and each
// walk's guesses are sometimes wrong.
class RouteIndexWalk : public testing::TestWithParam<tIndexBuild> {};

TEST_P(RouteIndexWalk, AgreesWithFindingOrAddingStepByStep) {
  const std::vector<std::string> names = {"2:5020/52", "2:5020/ABC", "2:5020/abc", "2:463/68", "a.b", "A.B", ""};
  tRouteNode byIndex;
  tRouteNode byTree;
  byIndex.name = byTree.name = names[0];
  // Namesakes under one parent, built before the index, which keeps the
  // first of them for lookups.
  for (tRouteNode* root : {&byIndex, &byTree}) {
    tRouteNode* first = root->addChild("2:5020/ABC", 1);
    tRouteNode* second = root->addChild("2:5020/abc", 1);
    first->addChild("a.b", 1);
    second->addChild("2:463/68", 1)->addChild("A.B", 1);
    second->addChild("a.b", 1);
  }
  tRouteIndex index(byIndex, GetParam());
  std::mt19937 random(11);
  std::vector<tRouteIndex::tStep> steps;
  for (std::int32_t day = 2; day < 600; ++day) {
    steps.clear();
    const std::size_t length = random() % 6;
    for (std::size_t i = 0; i < length; ++i) steps.push_back({names[random() % names.size()]});
    // Rounds fetched ahead leave guesses that the walk tries first: the
    // second namesake's children share their keys with the first's.
    if (random() % 2 == 0) {
      for (auto round : {tRouteIndex::tFetchRound::slots, tRouteIndex::tFetchRound::entries,
                         tRouteIndex::tFetchRound::nodes}) {
        index.fetchAhead(steps, round);
      }
    }
    index.walkDown(steps, day);
    tRouteNode* parent = &byTree;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE("day " + std::to_string(day) + ", step " + std::to_string(i));
      tRouteNode* found = parent->findChild(steps[i].name);
      EXPECT_EQ(steps[i].added, found == nullptr);
      parent = found != nullptr ? found : parent->addChild(steps[i].name, day);
      ASSERT_EQ(steps[i].place.node->name, parent->name);
      EXPECT_EQ(steps[i].place.node->lastSeen, parent->lastSeen) << "found, not touched";
      const tRouteIndex::tPlace above = i == 0 ? index.rootPlace() : steps[i - 1].place;
      EXPECT_EQ(steps[i].place.key, tRouteIndex::placeOf(above, *steps[i].place.node).key);
    }
  }
  EXPECT_EQ(marksOf(byIndex), marksOf(byTree));
  EXPECT_GT(allNodes(byIndex).size(), 100u) << "the walks must add nodes";
  // The same walk again finds what the first added, in the same entries.
  steps.assign({{"2:5020/abc"}, {"new.one"}, {"NEW.ONE.1"}});
  index.walkDown(steps, 700);
  const std::vector<tRouteIndex::tStep> first = steps;
  EXPECT_FALSE(first[0].added);
  EXPECT_TRUE(first[1].added && first[2].added);
  index.walkDown(steps, 701);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_FALSE(steps[i].added);
    EXPECT_EQ(steps[i].place.node, first[i].place.node);
    EXPECT_EQ(steps[i].entry, first[i].entry);
  }
  EXPECT_EQ(first[0].place.node, byIndex.child(0)) << "the first of the namesakes";
  EXPECT_EQ(index.nodesNamed("NEW.ONE.1"), std::vector<tRouteNode*>{first[2].place.node});
}

INSTANTIATE_TEST_SUITE_P(BuiltNowOrOnFirstChange, RouteIndexWalk,
                         testing::Values(tIndexBuild::now, tIndexBuild::onFirstChange));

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
  std::vector<tRouteIndex::tPlace> indexNodes{index.rootPlace()};
  std::vector<tRouteNode*> walkNodes{&byWalk};
  std::mt19937 random(5);
  std::int32_t day = 1;
  for (int step = 0; step < 4000; ++step) {
    const std::string& name = names[random() % names.size()];
    switch (random() % 8) {
      case 0: {
        const std::size_t parent = random() % indexNodes.size();
        indexNodes.push_back(index.addChild(indexNodes[parent], name, day));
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
  std::vector<tRouteIndex::tPlace> hubs;
  for (int i = 0; i < 3; ++i) hubs.push_back(index.addChild(index.rootPlace(), "2:5020/" + std::to_string(10 + i), 5));
  std::vector<tRouteNode*> named;
  for (const tRouteIndex::tPlace& hub : hubs) named.push_back(index.addChild(hub, "x.y.z", 5).node);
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

  named.push_back(index.addChild(tRouteIndex::placeOf(hubs[0], *named[0]), "x.y.z", 9).node);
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
