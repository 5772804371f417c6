/*
 * Checks the route node's child list, flag marks and destruction, and the day numbers that date
 * them. The node tests build trees through addChild and markFlag, then read them back by index or
 * by findChild. The dayNumber tests go from fixed dates through leap years to a comparison with
 * the std::chrono calendar.
 */
#include "routes/route_node.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

// Names come in list order, so one comparison checks the number of children, their identity and
// their order.
std::vector<std::string> childNames(const tRouteNode& node) {
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < node.childCount(); ++i) names.push_back(node.child(i)->name);
  return names;
}

TEST(RouteNode, NewNodeIsEmpty) {
  tRouteNode node;
  EXPECT_EQ(node.name, "");
  EXPECT_EQ(node.lastSeen, 0);
  EXPECT_EQ(node.childCount(), 0);
  EXPECT_EQ(node.markCount(), 0);
  // The value tRouteNode gives its list of children when it is constructed.
  EXPECT_EQ(node.children.delta(), 32);
}

TEST(RouteNode, FindChildFoldsOnlyAsciiLettersAndNeedsEqualLengths) {
  tRouteNode parent;
  // The last byte pair tests the folding limit: 0xC4 and 0xE4 differ by 0x20, just as ASCII upper
  // and lower case do.
  for (const char* name : {"2:5020/abc", "2:5020/1.0", "2:5020/10", "a@b", "x[y", "\xC4z", "hub.example"}) {
    parent.addChild(name, 1);
  }
  struct tCase {
    const char* text;
    const char* found;  // null: no child found
  };
  const tCase cases[] = {
      {"2:5020/ABC", "2:5020/abc"},
      {"2:5020/abc", "2:5020/abc"},
      {"2:5020/1", nullptr},  // neither 2:5020/1.0 nor 2:5020/10
      {"2:5020/10", "2:5020/10"},
      {"2:5020/1.0", "2:5020/1.0"},
      {"HUB.EXAMPLE", "hub.example"},
      {"hub.exampl", nullptr},
      {"hub.examplex", nullptr},
      {"a`b", nullptr},     // '@' and '`' differ by the case bit but are not letters
      {"x{y", nullptr},     // nor are '[' and '{'
      {"\xE4z", nullptr},   // bytes above ASCII are not folded
      {"\xC4Z", "\xC4z"},
      {"", nullptr},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.text);
    tRouteNode* found = parent.findChild(c.text);
    // A null expectation is handled apart, because a std::string must not be compared with a null
    // pointer.
    if (c.found == nullptr) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->name, c.found);
    }
  }
}

TEST(RouteNode, FindChildReturnsTheFirstOfTwoMatches) {
  tRouteNode parent;
  parent.addChild("2:5020/52", 1);
  tRouteNode* first = parent.addChild("NODE.example", 2);
  parent.addChild("node.EXAMPLE", 3);
  EXPECT_EQ(parent.findChild("Node.Example"), first);
  // The third child has exactly this spelling, yet the second is returned: an exact match gets no
  // preference over an earlier folded one.
  EXPECT_EQ(parent.findChild("node.EXAMPLE"), first);
}

TEST(RouteNode, AddChildAppendsACopyWithTheDay) {
  tRouteNode parent;
  std::string text = "2:5020/52";
  tRouteNode* a = parent.addChild(text, 2450907);
  // Changing the caller's string after the call shows that the node keeps its own copy of the
  // text.
  text = "changed";
  tRouteNode* b = parent.addChild("2:463/68", 7);
  EXPECT_EQ(a->name, "2:5020/52");
  EXPECT_EQ(a->lastSeen, 2450907);
  EXPECT_EQ(parent.child(0), a);
  EXPECT_EQ(parent.child(1), b);
}

// A day earlier than the stored one (a clock set back) changes nothing.
TEST(RouteNode, TouchAndMarkFlagMoveDaysForwardOnly) {
  struct tCase {
    std::int32_t stored;
    std::int32_t day;
    std::int32_t kept;
  };
  const tCase cases[] = {{7, 99, 99}, {99, 7, 99}, {99, 99, 99}, {-5, 3, 3}};
  for (const tCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stored << " then " << c.day);
    tRouteNode node;
    // Set directly, since touch(-5) on a new node would leave its initial 0 in place. The first
    // markFlag for a letter stores whatever day it is given, even a negative one.
    node.lastSeen = c.stored;
    node.markFlag('A', c.stored);
    node.touch(c.day);
    node.markFlag('A', c.day);
    EXPECT_EQ(node.lastSeen, c.kept);
    ASSERT_EQ(node.markCount(), 1);
    EXPECT_EQ(node.mark(0)->lastSeen, c.kept);
  }
}

TEST(RouteNode, MarkFlagRefreshesTheSameByteOnlyAndKeepsOrder) {
  tRouteNode node;
  node.markFlag('R', 10);
  node.markFlag('a', 11);
  node.markFlag('A', 12);
  // Flag letters are compared as exact bytes, unlike child names, so this refreshes the second
  // mark from 11 to 13 and leaves 'A' at 12. A refreshed mark keeps its place in the list.
  node.markFlag('a', 13);
  node.markFlag('R', 14);
  ASSERT_EQ(node.markCount(), 3);
  EXPECT_EQ(node.mark(0)->letter, 'R');
  EXPECT_EQ(node.mark(0)->lastSeen, 14);
  EXPECT_EQ(node.mark(1)->letter, 'a');
  EXPECT_EQ(node.mark(1)->lastSeen, 13);
  EXPECT_EQ(node.mark(2)->letter, 'A');
  EXPECT_EQ(node.mark(2)->lastSeen, 12);
}

TEST(RouteNode, RemovingAChildTakesItsSubtreeAndMovesTheRestUp) {
  tRouteNode root;
  tRouteNode* doomed = root.addChild("2:5020/10", 1);
  root.addChild("2:5020/20", 1);
  root.addChild("2:5020/30", 1);
  tRouteNode* below = doomed->addChild("2:463/68", 1);
  below->addChild("2:460/58.1", 1)->markFlag('A', 1);
  doomed->markFlag('R', 1);

  // Destroys the whole subtree, so doomed and below must not be used from here on.
  root.removeChild(0);
  EXPECT_EQ(childNames(root), (std::vector<std::string>{"2:5020/20", "2:5020/30"}));
  // Index 1 is now 2:5020/30, which moved up from index 2 when the first child went.
  root.removeChild(1);
  EXPECT_EQ(childNames(root), (std::vector<std::string>{"2:5020/20"}));

  root.child(0)->markFlag('A', 1);
  root.child(0)->markFlag('B', 1);
  root.child(0)->markFlag('C', 1);
  // Takes out 'B', so 'C' moves from index 2 to index 1.
  root.child(0)->removeMark(1);
  ASSERT_EQ(root.child(0)->markCount(), 2);
  EXPECT_EQ(root.child(0)->mark(1)->letter, 'C');
  // One child is left, so 5 lies past the end; the range check comes from the array, to which
  // removeChild and child pass the index.
  EXPECT_THROW(root.removeChild(5), tArrayException);
  EXPECT_THROW(root.child(-1), tArrayException);
}

TEST(RouteNode, ADeepChainIsDestroyedWithoutRecursion) {
  // Held by pointer so that the destructor runs inside the test body, at the reset.
  auto root = std::make_unique<tRouteNode>();
  tRouteNode* tip = root.get();
  for (int i = 0; i < 100000; ++i) tip = tip->addChild("n", i);
  // A destructor that recursed once per level would overflow the stack here.
  // The test fails by crashing.
  root.reset();
}

TEST(DayNumber, KnownDates) {
  // January counts as month 13 of 1969: a = 19 and b = 2 - 19 + 4 = -13, so the sum is 1 + 428 +
  // 719177 + 1720994 - 13 = 2440587.
  EXPECT_EQ(dayNumber(1970, 1, 1), 2440587);
  EXPECT_EQ(dayNumber(1998, 4, 4), 2450907);
  EXPECT_EQ(dayNumber(2000, 1, 1), 2451544);
}

TEST(DayNumber, LeapYearsOfTheGregorianCalendar) {
  struct tCase {
    int year;
    int february;  // days from 28 February to 1 March
  };
  for (tCase c : {tCase{2000, 2}, tCase{1900, 1}, tCase{2100, 1}, tCase{2024, 2}, tCase{2023, 1}}) {
    SCOPED_TRACE(c.year);
    // January and February belong to the year before, so the century term can change between the
    // two dates. For 1900, b goes from -12 to -13, which cancels the leap day that 1461 * y / 4
    // adds; for 2000 it is -13 on both sides, and the leap day stays.
    EXPECT_EQ(dayNumber(c.year, 3, 1) - dayNumber(c.year, 2, 28), c.february);
  }
}

TEST(DayNumber, AgreesWithTheCalendarOnEveryDay) {
  using namespace std::chrono;
  // 1583 is the first full year of the Gregorian calendar, and the range takes in two leap century
  // years, 2000 and 2400, besides those that are not.
  for (sys_days day = sys_days{year{1583} / January / 1}; day <= sys_days{year{2400} / December / 31};
       day += days{1}) {
    year_month_day date{day};
    // sys_days counts from 1970-01-01 and is negative before it, so adding that date's day number
    // gives the expected value on both sides.
    std::int32_t expected = static_cast<std::int32_t>(day.time_since_epoch().count()) + 2440587;
    // Stops at the first wrong day, since an error in the formula could otherwise be reported for
    // nearly 300000 days.
    ASSERT_EQ(dayNumber(static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
                        static_cast<int>(static_cast<unsigned>(date.day()))),
              expected)
        << static_cast<int>(date.year()) << "-" << static_cast<unsigned>(date.month()) << "-"
        << static_cast<unsigned>(date.day());
  }
}

}  // namespace
