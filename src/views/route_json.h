#pragma once
// The route tree as JSON for scripts: one object per node with "name",
// "lastSeen" (an ISO date), "flags" (a list of {"letter", "lastSeen"} in
// the node's order; left out when flags are not shown), "loop": true on a
// node that repeats a system of its branch, "expired": true on a node or
// mark the next run removes (only when the stored tree is shown whole), and
// "children", nested. The root is this system: it carries "thisSystem":
// true and "started", the day its database was started, instead of
// "lastSeen".

#include "views/route_view.h"
#include "support/output_buffer.h"

void writeRouteJson(const tTreeView& view, tOutputBuffer& out);
