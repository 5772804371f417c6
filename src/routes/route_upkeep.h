#pragma once
// Upkeep of the route tree: sorting and expiry before the save, and pruning
// of point leaves for the report.

#include <cstdint>

#include "routes/route_node.h"
#include "support/regexp.h"

// The order of two children, given the addresses of their slots: names
// that do not parse as addresses, and addresses of zone 0, first by folded
// text; then addresses by zone, net, node and point.
int compareRouteNames(const void* slotA, const void* slotB);

// What one expiry pass did.
struct tExpiryCounts {
  std::int64_t nodesRemoved = 0;  // with every node of their subtrees
  std::int64_t nodesKept = 0;     // below the root
  std::int64_t marksRemoved = 0;  // on nodes that stayed
  std::int64_t datedAhead = 0;    // nodes and marks dated after today, kept
};

// Whether an entry last seen on lastSeen is older than period days; one dated
// after today never is (its age is taken as 0).
bool isPastPeriod(std::int32_t lastSeen, std::int32_t today, std::int32_t period);

// At every level: sorts the children, then removes the marks and the
// children (with their subtrees) whose age today - lastSeen is above
// period. A node or mark dated after today (the clock is behind now, or
// was ahead then) is kept with its own day, its age taken as 0: neither
// removing nor re-dating it may cost the true day once the clock is right.
// The root itself is never aged.
tExpiryCounts expireRoutes(tRouteNode& root, std::int32_t today, std::int32_t period);

// A tree of at least this many routes (nodes below the root) keeps its
// database before an expiry that removes more than half of them: a wrong
// clock, a wrong PERIOD or a node that was down for months is then undone
// with one mv.
inline constexpr std::int64_t largeExpiryMinimumRoutes = 8;
bool isLargeExpiry(std::int64_t removed, std::int64_t routesBefore);

// Removes every leaf below node whose whole name pointPattern matches; a
// node is judged before its own children are pruned.
void prunePoints(tRouteNode& node, const tRegExp& pointPattern);
