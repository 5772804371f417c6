#pragma once
// Routing loops: a system that appears twice on one branch of the route
// tree, as when a message went 2:345/7 -> 2:345/100 -> 2:345/7. Names are
// compared with ASCII letters folded, as the merge compares them.

#include <unordered_set>

#include "routes/route_node.h"

using tRouteLoops = std::unordered_set<const tRouteNode*>;

// The nodes whose name already appears on the branch above them (the root
// included); the first appearance is not marked, only its repetitions.
tRouteLoops findRouteLoops(const tRouteNode& root);
