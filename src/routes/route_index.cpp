#include "routes/route_index.h"

#include <cstring>

#include "support/text.h"

tRouteIndex::tRouteIndex(tRouteNode& root) : root_(root) {
  byName_[root.name].push_back(&root);
  std::vector<tRouteNode*> pending{&root};
  while (!pending.empty()) {
    tRouteNode* node = pending.back();
    pending.pop_back();
    for (std::int32_t i = 0; i < node->childCount(); ++i) {
      tRouteNode* child = node->child(i);
      if (child == nullptr) continue;
      record(*node, child);
      pending.push_back(child);
    }
  }
}

std::string tRouteIndex::childKey(const tRouteNode& parent, std::string_view name) {
  const tRouteNode* address = &parent;
  std::string key(sizeof address, '\0');
  std::memcpy(key.data(), &address, sizeof address);
  key.reserve(sizeof address + name.size());
  for (char c : name) key.push_back(foldAscii(c));
  return key;
}

void tRouteIndex::record(const tRouteNode& parent, tRouteNode* child) {
  // The first child in list order wins, as findChild would find it.
  children_.emplace(childKey(parent, child->name), child);
  byName_[child->name].push_back(child);
}

tRouteNode* tRouteIndex::findChild(const tRouteNode& parent, std::string_view name) const {
  auto found = children_.find(childKey(parent, name));
  return found == children_.end() ? nullptr : found->second;
}

tRouteNode* tRouteIndex::addChild(tRouteNode& parent, std::string_view name, std::int32_t day) {
  tRouteNode* child = parent.addChild(name, day);
  record(parent, child);
  return child;
}

const std::vector<tRouteNode*>& tRouteIndex::nodesNamed(std::string_view name) const {
  static const std::vector<tRouteNode*> none;
  auto found = byName_.find(std::string(name));
  return found == byName_.end() ? none : found->second;
}
