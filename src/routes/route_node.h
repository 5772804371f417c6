#pragma once
// The route tree: the root stands for this system, and the children of a
// node are the systems that handed mail to it. Every node carries the day
// it was last seen and the flag letters seen on it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/array.h"
#include "support/compact_list.h"
#include "support/regexp.h"

// One flag letter seen on a node, with the day it was last seen.
struct tFlagMark {
  char letter = 0;
  std::int32_t lastSeen = 0;
};

// One configured FLAG: a letter and the pattern tried on Via lines.
struct tFlagRule {
  char letter = 0;
  std::unique_ptr<tRegExp> pattern;
  // The pattern as configured, for showing the rule.
  std::string patternText;
};

// How many children ahead of the one it reads a walk asks for: enough to
// cover a load from memory, few enough to stay in the cache until read.
inline constexpr std::int32_t childrenFetchedAhead = 8;

class tRouteNode {
 public:
  tRouteNode() = default;
  // Frees the whole subtree without recursion, so a tree of any depth can
  // be destroyed.
  ~tRouteNode();
  tRouteNode(const tRouteNode&) = delete;
  tRouteNode& operator=(const tRouteNode&) = delete;

  // The address exactly as taken from a path; empty for a node stored
  // without a name.
  std::string name;
  // Most nodes are leaves with one mark or none: the children's list takes
  // memory only when it holds something, and one mark lives in the node.
  // The marks end the node, so the address of their block (the last eight
  // bytes of the list) lies on an eight-byte boundary: a leak checker finds
  // the block of a tree left to the end of the process only through such
  // an address.
  tArray<tRouteNode> children{32, tArrayBlock::asNeeded};
  std::int32_t lastSeen = 0;
  tCompactList<tFlagMark> flags;

  // The first child whose name equals text with ASCII letters folded.
  tRouteNode* findChild(std::string_view text) const;
  // Appends a new child named text, last seen on day.
  tRouteNode* addChild(std::string_view text, std::int32_t day);
  // Dates only move forward: a day stored while the clock was ahead stays
  // until the clock passes it, so a run with a wrong clock destroys no
  // true day.
  void touch(std::int32_t day) {
    if (day > lastSeen) lastSeen = day;
  }
  // Refreshes the first mark with this very letter (forward only, as
  // touch), or appends one.
  void markFlag(char letter, std::int32_t day);

  std::int32_t childCount() const { return children.count(); }
  tRouteNode* child(std::int32_t index) const { return children[index]; }
  std::int32_t markCount() const { return flags.count(); }
  tFlagMark* mark(std::int32_t index) const { return flags[index]; }
  void removeChild(std::int32_t index) { children.remove(index); }
  void removeMark(std::int32_t index) { flags.remove(index); }
  void sortChildren(tArray<tRouteNode>::compareFunction compare) { children.sort(compare); }

  // A tree built message by message lies scattered in memory, and a walk
  // in depth-first order would wait for every node, then for its list of
  // children, one after the other. A walk asks for what it reads a few
  // steps ahead instead: the list of children of a node it has read, and
  // the children whose slots it has. Hints only; an index past the end is
  // no error.
  void prefetchChildList() const { children.prefetchSlots(); }
  void prefetchChild(std::int32_t index) const { children.prefetchItem(index); }
  // For a walk that reads the children in order, child index now: the
  // children up to childrenFetchedAhead past it.
  void prefetchChildrenAhead(std::int32_t index) const {
    if (index == 0) {
      for (std::int32_t i = 1; i < childrenFetchedAhead; ++i) prefetchChild(i);
    }
    prefetchChild(index + childrenFetchedAhead);
  }
  // The same for a walk that goes down into child index before the next,
  // and the next one's list of children.
  void prefetchAfterChild(std::int32_t index) const {
    prefetchChildrenAhead(index);
    if (index + 1 < childCount()) child(index + 1)->prefetchChildList();
  }
};

// The number of nodes in the tree from node down, node included.
std::int64_t countRouteNodes(const tRouteNode& node);

// The Julian Day Number of a Gregorian date, minus one: 2440587 for
// 1970-01-01.
std::int32_t dayNumber(int year, int month, int day);
