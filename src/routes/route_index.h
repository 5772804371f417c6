#pragma once
// tRouteIndex: lookups into the route tree whose cost does not grow with
// the tree's size. It answers "the first child of P named N (ASCII case
// folded)" and "every node named exactly N". It is built once from the
// tree and kept in step by adding children through it; sorting or removing
// children afterwards makes it stale, so it lives only while messages are
// merged.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "routes/route_node.h"

class tRouteIndex {
 public:
  explicit tRouteIndex(tRouteNode& root);
  tRouteIndex(const tRouteIndex&) = delete;
  tRouteIndex& operator=(const tRouteIndex&) = delete;

  tRouteNode& root() { return root_; }

  // The same answer as parent.findChild(name).
  tRouteNode* findChild(const tRouteNode& parent, std::string_view name) const;
  // parent.addChild(name, day), recorded in the index.
  tRouteNode* addChild(tRouteNode& parent, std::string_view name, std::int32_t day);
  // Every node of the tree whose name is exactly name (none: empty).
  const std::vector<tRouteNode*>& nodesNamed(std::string_view name) const;

 private:
  static std::string childKey(const tRouteNode& parent, std::string_view name);
  void record(const tRouteNode& parent, tRouteNode* child);

  tRouteNode& root_;
  std::unordered_map<std::string, tRouteNode*> children_;
  std::unordered_map<std::string, std::vector<tRouteNode*>> byName_;
};
