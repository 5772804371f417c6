#pragma once
// The route tree as JSON for scripts: one object per node with "name",
// "lastSeen" (an ISO date), "flags" (a list of {"letter", "lastSeen"} in
// the node's order), "loop": true on a node that repeats a system of its
// branch, and "children", nested.

#include <string>

#include "routes/route_loops.h"
#include "routes/route_node.h"
#include "support/output_buffer.h"

void writeRouteJson(const tRouteNode& root, const tRouteLoops& loops, tOutputBuffer& out);
