#pragma once
// What the netmail tests share.

#include <string>

#include "routes/route_node.h"

namespace testing_support {

// name@lastSeen[marks]{children}, the whole subtree, every child in order.
std::string dumpTree(const tRouteNode& node);

}  // namespace testing_support
