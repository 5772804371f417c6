/*
 * Flattens a route tree into one string, depth first, so that tests can compare whole trees.
 */
#include "netmail/test_support.h"

namespace testing_support {

std::string dumpTree(const tRouteNode& node) {
  std::string text = node.name + "@" + std::to_string(node.lastSeen);
  // Without marks no brackets appear: node a at 5 with child c at 3 gives a@5{c@3}.
  if (node.markCount() > 0) {
    text += "[";
    for (std::int32_t i = 0; i < node.markCount(); ++i) {
      if (i > 0) text += ",";
      text += node.mark(i)->letter + std::to_string(node.mark(i)->lastSeen);
    }
    text += "]";
  }
  if (node.childCount() > 0) {
    text += "{";
    for (std::int32_t i = 0; i < node.childCount(); ++i) {
      if (i > 0) text += ",";
      // The recursion ends at childless nodes.
      text += dumpTree(*node.child(i));
    }
    text += "}";
  }
  return text;
}

}  // namespace testing_support
