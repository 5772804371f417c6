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

// At every level: sorts the children, then removes the marks and the
// children (with their subtrees) whose age today - lastSeen, taken as an
// unsigned 32-bit number, is above period. The root itself is never aged.
void expireRoutes(tRouteNode& root, std::int32_t today, std::int32_t period);

// Removes every leaf below node whose whole name pointPattern matches; a
// node is judged before its own children are pruned.
void prunePoints(tRouteNode& node, const tRegExp& pointPattern);
