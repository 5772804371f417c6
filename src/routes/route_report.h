#pragma once
// The route tree report: one line per node, indented with code page 437
// box-drawing bytes.

#include <cstdint>

#include "platform/platform.h"
#include "routes/route_node.h"

// Prints the tree from root as a last child; shiftWidth is the width of one
// indentation step, showFlags adds the letters " [..]" of nodes with marks.
void printRouteTree(const tRouteNode& root, platform::tFile& out, std::int32_t shiftWidth, bool showFlags);
