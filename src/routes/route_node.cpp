#include "routes/route_node.h"

#include <vector>

#include "support/text.h"

// A tree of a million nodes is held whole in memory: a node must stay
// within the allocator's 80-byte chunk.
static_assert(sizeof(tRouteNode) <= 72, "a route node grew");

tRouteNode::~tRouteNode() {
  // Children are taken out of their lists before they are destroyed, so no
  // destructor below this one has anything left to recurse into.
  // Each node is asked for as it joins the pending ones, and the list of
  // children of the one destroyed next as this one is: the walk waits for
  // neither.
  std::vector<std::unique_ptr<tRouteNode>> pending;
  auto takeChildren = [&pending](tRouteNode& parent) {
    for (std::int32_t i = 0; i < parent.childCount(); ++i) parent.prefetchChild(i);
    while (parent.children.count() > 0) pending.emplace_back(parent.children.release(parent.children.count() - 1));
  };
  takeChildren(*this);
  while (!pending.empty()) {
    std::unique_ptr<tRouteNode> node = std::move(pending.back());
    pending.pop_back();
    if (!pending.empty() && pending.back()) pending.back()->prefetchChildList();
    if (!node) continue;
    takeChildren(*node);
  }
}

tRouteNode* tRouteNode::findChild(std::string_view text) const {
  for (std::int32_t i = 0; i < children.count(); ++i) {
    tRouteNode* candidate = children[i];
    if (candidate != nullptr && equalsIgnoringCase(candidate->name, text)) return candidate;
  }
  return nullptr;
}

tRouteNode* tRouteNode::addChild(std::string_view text, std::int32_t day) {
  auto node = std::make_unique<tRouteNode>();
  node->name.assign(text);
  node->lastSeen = day;
  tRouteNode* added = node.get();
  children.add(std::move(node));
  return added;
}

void tRouteNode::markFlag(char letter, std::int32_t day) {
  for (std::int32_t i = 0; i < flags.count(); ++i) {
    tFlagMark* existing = flags[i];
    if (existing->letter == letter) {
      if (day > existing->lastSeen) existing->lastSeen = day;
      return;
    }
  }
  flags.add(tFlagMark{letter, day});
}

std::int32_t dayNumber(int year, int month, int day) {
  int y = year;
  int m = month;
  if (month == 1 || month == 2) {
    y = year - 1;
    m = month + 12;
  }
  int a = y / 100;
  int b = 2 - a + a / 4;
  // The products fit in 64 bits for every year the calendar can hold.
  std::int64_t number = static_cast<std::int64_t>(day) + 306001LL * (m + 1) / 10000 + 1461LL * y / 4 + 1720994 + b;
  return static_cast<std::int32_t>(number);
}

std::int64_t countRouteNodes(const tRouteNode& node) {
  std::int64_t count = 0;
  std::vector<const tRouteNode*> pending{&node};
  while (!pending.empty()) {
    const tRouteNode* current = pending.back();
    pending.pop_back();
    ++count;
    for (std::int32_t i = 0; i < current->childCount(); ++i) pending.push_back(current->child(i));
  }
  return count;
}
