/*
 * Checks the order of route names, the expiry pass, the rule for a large expiry and the pruning of
 * points. The tests that change a tree build it in memory with addChild and markFlag, run a pass
 * over it and look at what is left. Smaller trees are compared as one line of text, so a wrong
 * order, a lost subtree or a stray mark shows in a single comparison. That text leaves the days
 * out, so a day that matters is checked on the node itself. Days are counted from one fixed today,
 * so no result depends on the real clock.
 */
#include "routes/route_upkeep.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "routes/route_test_support.h"

namespace {

using route_testing::treeShapeWithoutDays;

constexpr std::int32_t today = 2460000;
// Longer than today is large, so even an entry of day 0, with an age of 2460000, stays.
constexpr std::int32_t defaultPeriod = 0x77FFFFFF;

// compareRouteNames takes the addresses of slots that hold node pointers, as a sort over the child
// list would pass them. Hence the two local pointers: the address of a node itself would be read
// as if it were a slot.
int compareNames(const std::string& a, const std::string& b) {
  tRouteNode nodeA, nodeB;
  nodeA.name = a;
  nodeB.name = b;
  const tRouteNode* slotA = &nodeA;
  const tRouteNode* slotB = &nodeB;
  return compareRouteNames(&slotA, &slotB);
}

// Reduces a result to -1, 0 or 1, since only the sign of a comparison counts and the tables hold
// just these three values.
int sign(int value) { return (value > 0) - (value < 0); }

TEST(CompareRouteNames, OrdersTextFirstThenAddressesByNumber) {
  struct tCase {
    const char* a;
    const char* b;
    int expected;
  };
  // Each row gives the sign expected for a against b. 2:5020/52 and 2:5020/052 are equal because
  // both end in node 52, while 2:5020/100 follows 2:5020/52 because 100 is above 52, although as
  // text it would come first.
  const tCase cases[] = {
      {"2:5020/52", "2:5020/52.0", 0},
      {"2:5020/52", "2:5020/052", 0},
      {"2:5020/52", "2:5020/52.1", -1},
      {"2:5020/100", "2:5020/52", 1},    // numbers, not text
      {"2:463/68", "2:5020/52", -1},
      {"3:1/1", "2:9999/9999.9", 1},
      {"2:65535/1", "2:1/1", 1},         // unsigned 16-bit numbers
      {"hub.example", "NODE.example", -1},
      {"NODE.example", "node.example", 0},
      {"hub.example", "1:2/3.4", -1},    // unparsable names come first
      {"1:2/3.4", "hub.example", 1},
      {"0:1/2", "1:1/1", -1},            // zone 0 counts as text
      {"0:5/5", "0:10/10", 1},           // ... and is compared as text
      {"", "a", -1},                     // a nameless node is the empty text
      {"", "", 0},
      {"", "1:1/1", -1},
      {"2:5020", "2:5020/1", -1},        // two numbers do not make an address
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(sign(compareNames(c.a, c.b)), c.expected);
    // Swapping the names must turn the sign round; a sort given an order without this property has
    // no defined result.
    EXPECT_EQ(sign(compareNames(c.b, c.a)), -c.expected);
  }
}

TEST(ExpireRoutes, SortsEveryLevel) {
  tRouteNode root;
  root.name = "2:5020/52";
  for (const char* name :
       {"2:5020/100", "2:463/68", "hub.example", "1:2/3.4", "2:5020/52", "2:5020/52.1", "NODE.example"}) {
    root.addChild(name, today);
  }
  // The first child as added, 2:5020/100, which the sort moves to the end. The pointer stays good
  // because sorting moves the pointers in the list and not the nodes.
  tRouteNode* deeper = root.child(0);
  deeper->addChild("2:5020/2", today);
  deeper->addChild("2:5020/1", today);
  // Everything is dated today and the period is huge, so nothing is removed and the sort alone
  // changes the tree.
  expireRoutes(root, today, defaultPeriod);
  EXPECT_EQ(treeShapeWithoutDays(root),
            "2:5020/52{hub.example,NODE.example,1:2/3.4,2:463/68,2:5020/52,2:5020/52.1,"
            "2:5020/100{2:5020/1,2:5020/2}}");
}

// The sort through the slot comparison and one removal pass per list: what
// the upkeep did before it parsed each name only once.
void expireBySlotComparison(tRouteNode& node, std::int32_t day, std::int32_t period) {
  // Sorted before anything is removed, as in expireRoutes, so equal names are put in order while
  // the same neighbours are present.
  node.sortChildren(compareRouteNames);
  auto old = [&](std::int32_t lastSeen) {
    // The age in unsigned arithmetic agrees with isPastPeriod as long as lastSeen is not after
    // day. A later day would wrap to a huge age and count as old, so the trees compared through
    // this helper hold no such days.
    return static_cast<std::uint32_t>(day) - static_cast<std::uint32_t>(lastSeen) > static_cast<std::uint32_t>(period);
  };
  // From the end, so that a removal does not shift the indices still to be visited.
  for (std::int32_t i = node.markCount() - 1; i >= 0; --i) {
    if (old(node.mark(i)->lastSeen)) node.removeMark(i);
  }
  for (std::int32_t i = node.childCount() - 1; i >= 0; --i) {
    if (old(node.child(i)->lastSeen)) node.removeChild(i);
  }
  // Goes down after the removals, so only surviving children are visited. It recurses, so it suits
  // the shallow trees of this test and not the very deep one further down.
  for (std::int32_t i = 0; i < node.childCount(); ++i) expireBySlotComparison(*node.child(i), day, period);
}

// Names that compare equal in many ways (the same address written
// differently, text in other letter cases) and dates on both sides of the
// period: the order of equal names must come out the same too.
TEST(ExpireRoutes, AgreesWithSortingThroughTheSlotComparison) {
  // Four spellings give 2:5020/52, among them the one with " x" behind it, as parsing stops after
  // the last number. 65537:1/1 equals 1:1/1, because 65537 modulo 65536 is 1. 0:1/1 is ordered as
  // text.
  const std::vector<std::string> names = {"2:5020/52", "2:5020/52.0", "2:05020/52", "1:1/1", "3:1/1.7", "0:1/1",
                                          "abc", "ABC", "abd", "", "x.y.z", "65537:1/1", "2:5020/52 x"};
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    tRouteNode parsedOnce;
    tRouteNode bySlots;
    std::vector<tRouteNode*> onceNodes{&parsedOnce};
    std::vector<tRouteNode*> slotNodes{&bySlots};
    // A small generator with a fixed seed, so a failing tree can be built again. The unsigned
    // product wraps by definition, and the result comes from the upper bits because the low bits
    // of such a generator repeat after few steps.
    std::uint32_t state = seed;
    auto next = [&state] {
      state = state * 1103515245u + 12345u;
      return (state >> 16) & 0x7FFF;
    };
    for (int i = 0; i < 300; ++i) {
      // One index picks the parent in both trees, so the two vectors must grow in step: entry n
      // has to be the same position in each.
      const std::size_t parent = next() % onceNodes.size();
      const std::string& name = names[next() % names.size()];
      // Each node tagged by its letter, so equal names stay told apart.
      const std::int32_t seen = today - static_cast<std::int32_t>(next() % 12);
      const char tag = static_cast<char>('A' + i % 26);
      onceNodes.push_back(onceNodes[parent]->addChild(name, seen));
      slotNodes.push_back(slotNodes[parent]->addChild(name, seen));
      onceNodes.back()->markFlag(tag, seen);
      slotNodes.back()->markFlag(tag, seen);
    }
    // The ages run from 0 to 11, so with a period of 9 the nodes aged 10 and 11 go, along with
    // everything below them.
    expireRoutes(parsedOnce, today, 9);
    expireBySlotComparison(bySlots, today, 9);
    EXPECT_EQ(treeShapeWithoutDays(parsedOnce), treeShapeWithoutDays(bySlots));
    // Lists sorted already, as a loaded tree's are, with a few children
    // added behind them, and a later day that takes some away.
    onceNodes.assign(1, &parsedOnce);
    // Both vectors still point at nodes the expiry has destroyed, so they are filled again from
    // the roots.
    slotNodes.assign(1, &bySlots);
    // The vector grows while it is walked, level by level. It is indexed because push_back may
    // move the elements and invalidate iterators. The child counts come from the first tree alone,
    // which relies on both having the same shape.
    for (std::size_t i = 0; i < onceNodes.size(); ++i) {
      for (std::int32_t c = 0; c < onceNodes[i]->childCount(); ++c) {
        onceNodes.push_back(onceNodes[i]->child(c));
        slotNodes.push_back(slotNodes[i]->child(c));
      }
    }
    for (int i = 0; i < 20; ++i) {
      const std::size_t parent = next() % onceNodes.size();
      const std::string& name = names[next() % names.size()];
      onceNodes[parent]->addChild(name, today);
      slotNodes[parent]->addChild(name, today);
    }
    // Two days on, nodes that were 8 or 9 days old are 10 or 11 and go, while the added ones are 2
    // days old and go only with an expired ancestor.
    expireRoutes(parsedOnce, today + 2, 9);
    expireBySlotComparison(bySlots, today + 2, 9);
    EXPECT_EQ(treeShapeWithoutDays(parsedOnce), treeShapeWithoutDays(bySlots));
  }
}

TEST(ExpireRoutes, AgeBoundaries) {
  struct tCase {
    std::int32_t lastSeen;
    std::int32_t period;
    bool kept;
  };
  // An age equal to the period stays and one day more goes: with period 30, today - 30 has age 30
  // and is kept, today - 31 has age 31 and is removed.
  const tCase cases[] = {
      {today, 30, true},
      {today - 30, 30, true},
      {today - 31, 30, false},
      {today - 2000000, defaultPeriod, true},
      {0, defaultPeriod, true},
      {today - 1, 1, true},
      {today - 2, 1, false},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "lastSeen today" << std::showpos << c.lastSeen - today << " period "
                                    << c.period);
    tRouteNode root;
    root.name = "root";
    root.lastSeen = today - 100000;  // the root itself never ages, its marks do
    root.markFlag('O', c.lastSeen);
    tRouteNode* child = root.addChild("2:5020/1", c.lastSeen);
    child->markFlag('A', c.lastSeen);
    // A mark of today does not save its node: the child is judged by its own day and takes its
    // marks with it.
    child->markFlag('B', today);
    // This node stays in every row, so its old mark shows that marks expire separately from the
    // node that carries them.
    tRouteNode* fresh = root.addChild("2:5020/2", today);
    fresh->markFlag('A', c.lastSeen);
    expireRoutes(root, today, c.period);
    if (c.kept) {
      EXPECT_EQ(treeShapeWithoutDays(root), "root[O]{2:5020/1[AB],2:5020/2[A]}");
    } else {
      EXPECT_EQ(treeShapeWithoutDays(root), "root{2:5020/2}");
    }
  }
}

// A clock set back: whatever is dated after today is counted and kept with
// its own day, however far ahead (the largest day too, where an unsigned age
// would wrap), and ages from that day once the clock passes it.
TEST(ExpireRoutes, EntriesDatedAfterTodayAreKeptAsTheyAre) {
  // The last value makes today + ahead exactly 0x7FFFFFFF, the largest 32-bit day, without
  // overflowing the sum.
  for (std::int32_t ahead : {1, 2, 0x7FFFFFFF - today}) {
    SCOPED_TRACE(ahead);
    tRouteNode root;
    root.name = "root";
    root.lastSeen = today + ahead;
    root.markFlag('O', today + ahead);
    tRouteNode* child = root.addChild("2:5020/1", today + ahead);
    child->markFlag('A', today + ahead);
    // 2:5020/4 is 31 days old and goes although its parent is dated ahead: a future day protects
    // its own node and not what lies below.
    child->addChild("2:5020/3", today + ahead)->addChild("2:5020/4", today - 31);
    root.addChild("2:5020/2", today);
    tExpiryCounts counts = expireRoutes(root, today, 30);
    EXPECT_EQ(treeShapeWithoutDays(root), "root[O]{2:5020/1[A]{2:5020/3},2:5020/2}");
    // The nodes are 2:5020/1 and 2:5020/3, the marks O and A. The root's own day is not looked at
    // and so not counted.
    EXPECT_EQ(counts.datedAhead, 4);  // two nodes, two marks
    EXPECT_EQ(counts.nodesRemoved, 1);
    EXPECT_EQ(counts.marksRemoved, 0);
    EXPECT_EQ(root.lastSeen, today + ahead);
    EXPECT_EQ(child->lastSeen, today + ahead);
    EXPECT_EQ(child->mark(0)->lastSeen, today + ahead);
    EXPECT_EQ(root.mark(0)->lastSeen, today + ahead);
  }
  // Once the clock has passed their day they age from it: kept on the day
  // PERIOD after it, removed the day after that.
  tRouteNode root;
  root.name = "root";
  root.addChild("2:5020/1", today + 2)->markFlag('A', today + 2);
  // The age is today + 32 less today + 2, which is 30 and not above the period; the next call, one
  // day later, finds 31.
  EXPECT_EQ(expireRoutes(root, today + 32, 30).datedAhead, 0);
  EXPECT_EQ(treeShapeWithoutDays(root), "root{2:5020/1[A]}");
  tExpiryCounts counts = expireRoutes(root, today + 33, 30);
  EXPECT_EQ(treeShapeWithoutDays(root), "root");
  EXPECT_EQ(counts.nodesRemoved, 1);
}

TEST(ExpireRoutes, ALargeExpiryIsMoreThanHalfOfAtLeastEightRoutes) {
  struct tCase {
    std::int64_t removed;
    std::int64_t routes;
    bool large;
  };
  // Five of 8 is large because 10 is above 8, four of 8 is exactly half and is not. Seven of 7
  // loses everything but stays below the minimum of 8 routes.
  const tCase cases[] = {{8, 8, true}, {5, 8, true}, {4, 8, false}, {7, 7, false}, {0, 0, false},
                         {501, 1000, true}, {500, 1000, false}};
  for (const tCase& c : cases) {
    EXPECT_EQ(isLargeExpiry(c.removed, c.routes), c.large) << c.removed << " of " << c.routes;
  }
}

TEST(ExpireRoutes, RemovesWholeSubtreesAndKeepsTheOrderOfWhatStays) {
  tRouteNode root;
  root.name = "2:5020/52";
  tRouteNode* old = root.addChild("2:5020/10", today - 31);
  // Both are dated today but hang below an expired node, so they go with it and count as removed.
  old->addChild("2:463/68", today)->addChild("2:460/58.1", today);
  tRouteNode* kept = root.addChild("2:5030/1", today - 1);
  kept->markFlag('A', today);
  kept->markFlag('Z', today - 31);
  kept->markFlag('C', today - 30);
  kept->markFlag('R', today - 40);
  kept->markFlag('B', today);
  tRouteNode* middle = kept->addChild("2:5030/7", today);
  middle->addChild("2:5030/9", today - 31);
  middle->addChild("2:5030/8", today);
  root.addChild("2:5040/1", today - 31);
  tExpiryCounts counts = expireRoutes(root, today, 30);
  EXPECT_EQ(treeShapeWithoutDays(root), "2:5020/52{2:5030/1[ACB]{2:5030/7{2:5030/8}}}");
  // Three nodes in the subtree of 2:5020/10, then 2:5030/9 and 2:5040/1.
  EXPECT_EQ(counts.nodesRemoved, 5);
  EXPECT_EQ(counts.nodesKept, 3);
  // Z with age 31 and R with age 40; C, aged exactly 30, stays between A and B.
  EXPECT_EQ(counts.marksRemoved, 2);
  EXPECT_EQ(counts.datedAhead, 0);
}

TEST(ExpireRoutes, ManyChildrenAtOneLevel) {
  tRouteNode root;
  root.name = "root";
  for (int i = 0; i < 20000; ++i) {
    root.addChild("2:5020/" + std::to_string(i), i % 3 == 0 ? today - 31 : today);
  }
  expireRoutes(root, today, 30);
  // 6667 of the numbers from 0 to 19999 are multiples of three, and those were dated 31 days back.
  ASSERT_EQ(root.childCount(), 20000 - 6667);
  // Each pair of indices covers one group of three numbers: index 4 gives 2 * 3 + 1 + 0 = 7 and
  // index 5 gives 8.
  for (std::int32_t i = 0; i < root.childCount(); ++i) {
    // The survivors are 1, 2, 4, 5, 7, ... in numeric order.
    int expected = i / 2 * 3 + 1 + i % 2;
    ASSERT_EQ(root.child(i)->name, "2:5020/" + std::to_string(expected));
  }
}

class PrunePoints : public testing::Test {
 protected:
  // The point part is required, so a plain node such as 2:5020/52 does not match.
  tRegExp pointPattern{"[0-9]+:[0-9]+/[0-9]+\\.[0-9]+", egrepSyntax};
};

TEST_F(PrunePoints, RemovesPointLeavesOnly) {
  tRouteNode root;
  root.name = "2:5020/52";
  root.addChild("2:5020/52.1", today);
  root.addChild("2:5020/52", today);
  root.addChild("2:5020/52.1x", today);
  root.addChild("x2:5020/52.1", today);
  root.addChild("hub.example", today);
  // Judged while it still has children, so it stays, although both are pruned afterwards. A second
  // pass would find it a leaf and remove it.
  tRouteNode* pointWithChildren = root.addChild("2:5020/77.3", today);
  pointWithChildren->addChild("2:5020/77.4", today);
  pointWithChildren->addChild("2:5020/77.5", today);
  tRouteNode* node = root.addChild("2:463/68", today);
  node->addChild("2:460/58.1", today);
  node->addChild("2:460/58", today)->addChild("2:460/58.2", today);
  prunePoints(root, pointPattern);
  EXPECT_EQ(treeShapeWithoutDays(root),
            "2:5020/52{2:5020/52,2:5020/52.1x,x2:5020/52.1,hub.example,2:5020/77.3,2:463/68{2:460/58}}");
}

// prunePoints judges the children of the nodes it visits, so the node it starts from stays even
// when it is a leaf whose name matches.
TEST_F(PrunePoints, LeavesARootAloneAlone) {
  tRouteNode root;
  root.name = "2:5020/52.1";
  prunePoints(root, pointPattern);
  EXPECT_EQ(treeShapeWithoutDays(root), "2:5020/52.1");
}

TEST(Upkeep, WalksATreeDeeperThanTheStackWouldAllow) {
  tRouteNode root;
  root.name = "root";
  tRouteNode* tip = &root;
  // addChild returns the new node, so each round goes one level deeper and the tree becomes a
  // single chain of 100000 nodes.
  for (int i = 0; i < 100000; ++i) tip = tip->addChild("2:5020/" + std::to_string(i), today);
  tip->addChild("2:5020/1.1", today);
  tip->addChild("2:5020/1.2", today - 31);
  expireRoutes(root, today, 30);
  // The tip is examined directly because treeShape recurses and would itself need a stack frame
  // for each level. The pointer is still good, as every node above it is dated today.
  ASSERT_EQ(tip->childCount(), 1);
  tRegExp pointPattern("[0-9]+:[0-9]+/[0-9]+\\.[0-9]+", egrepSyntax);
  prunePoints(root, pointPattern);
  EXPECT_EQ(tip->childCount(), 0);
}

}  // namespace
