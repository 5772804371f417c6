#pragma once
// The route map as a Graphviz graph: one vertex per system (names compared
// with ASCII letters folded, as the merge compares them), one edge per
// "handed mail to" relation seen in the tree, labelled with the day it was
// last seen. This node is drawn distinctly, flag letters stand in the vertex
// labels, edges not seen for more than half of period are dashed and edges
// into a repeated system (a routing loop) are red.

#include <cstdint>

#include "routes/route_loops.h"
#include "routes/route_node.h"
#include "support/output_buffer.h"

void writeRouteDot(const tRouteNode& root, const tRouteLoops& loops, std::int32_t today, std::int32_t period,
                   tOutputBuffer& out);
