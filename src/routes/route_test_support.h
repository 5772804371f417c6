#pragma once
// Shared by the tests of the route tree and of what merges into it: the
// tree as one line of text, to compare whole trees at once.

#include <cstdint>
#include <string>

#include "routes/route_node.h"

namespace route_testing {

// name@lastSeen[letter lastSeen,...]{children,...}, the whole subtree,
// every mark and child in order; withDays false leaves the days out, and
// the letters then run together: name[letters]{children,...}.
inline std::string treeShape(const tRouteNode& node, bool withDays = true) {
  std::string text = node.name;
  if (withDays) text += "@" + std::to_string(node.lastSeen);
  if (node.markCount() > 0) {
    text += "[";
    for (std::int32_t i = 0; i < node.markCount(); ++i) {
      if (withDays && i > 0) text += ",";
      text += node.mark(i)->letter;
      if (withDays) text += std::to_string(node.mark(i)->lastSeen);
    }
    text += "]";
  }
  if (node.childCount() > 0) {
    text += "{";
    for (std::int32_t i = 0; i < node.childCount(); ++i) {
      if (i > 0) text += ",";
      text += treeShape(*node.child(i), withDays);
    }
    text += "}";
  }
  return text;
}

inline std::string treeShapeWithoutDays(const tRouteNode& node) { return treeShape(node, false); }

}  // namespace route_testing
