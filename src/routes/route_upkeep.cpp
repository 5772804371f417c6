#include "routes/route_upkeep.h"

#include <memory>
#include <vector>

#include "support/address.h"
#include "support/text.h"

// Both passes keep their own stack of nodes to visit instead of recursing, so
// a tree of any depth is safe.

namespace {

// Keeps the elements for which keep() holds, in their order, and destroys
// the others. One pass: removing elements one by one would move the tail of
// a long list once for every removal.
template <class T, class Keep>
void keepOnly(tArray<T>& list, Keep keep) {
  std::vector<std::unique_ptr<T>> taken;
  taken.reserve(static_cast<std::size_t>(list.count()));
  while (list.count() > 0) taken.emplace_back(list.release(list.count() - 1));
  for (auto item = taken.rbegin(); item != taken.rend(); ++item) {
    if (keep(**item)) list.add(std::move(*item));
  }
}

bool isOlderThan(std::int32_t lastSeen, std::int32_t today, std::int32_t period) {
  std::uint32_t age = static_cast<std::uint32_t>(today) - static_cast<std::uint32_t>(lastSeen);
  return age > static_cast<std::uint32_t>(period);
}

// A day after today can only come from a clock that was ahead when it was
// stored, or is behind now; it counts as today from here on.
bool redateFuture(std::int32_t& lastSeen, std::int32_t today, tExpiryCounts& counts) {
  if (lastSeen <= today) return false;
  lastSeen = today;
  ++counts.redated;
  return true;
}

}  // namespace

int compareRouteNames(const void* slotA, const void* slotB) {
  const tRouteNode& a = **static_cast<const tRouteNode* const*>(slotA);
  const tRouteNode& b = **static_cast<const tRouteNode* const*>(slotB);
  tAddress addressA(a.name);
  tAddress addressB(b.name);
  if (addressA.zone == 0 && addressB.zone == 0) return compareFolded(a.name, b.name);
  if (addressA.zone == 0) return -1;
  if (addressB.zone == 0) return 1;
  return compareAddresses(addressA, addressB);
}

tExpiryCounts expireRoutes(tRouteNode& root, std::int32_t today, std::int32_t period) {
  tExpiryCounts counts;
  std::vector<tRouteNode*> pending{&root};
  while (!pending.empty()) {
    tRouteNode& node = *pending.back();
    pending.pop_back();
    node.sortChildren(compareRouteNames);
    for (std::int32_t i = 0; i < node.markCount(); ++i) redateFuture(node.mark(i)->lastSeen, today, counts);
    for (std::int32_t i = 0; i < node.childCount(); ++i) redateFuture(node.child(i)->lastSeen, today, counts);
    keepOnly(node.flags, [&](const tFlagMark& mark) {
      if (!isOlderThan(mark.lastSeen, today, period)) return true;
      ++counts.marksRemoved;
      return false;
    });
    // An old child goes with its whole subtree, whatever the ages below it.
    keepOnly(node.children, [&](const tRouteNode& child) {
      if (!isOlderThan(child.lastSeen, today, period)) return true;
      counts.nodesRemoved += countRouteNodes(child);
      return false;
    });
    for (std::int32_t i = 0; i < node.childCount(); ++i) pending.push_back(node.child(i));
  }
  return counts;
}

void prunePoints(tRouteNode& node, const tRegExp& pointPattern) {
  std::vector<tRouteNode*> pending{&node};
  while (!pending.empty()) {
    tRouteNode& parent = *pending.back();
    pending.pop_back();
    // A child is judged before its own children are pruned: a point that
    // has children stays, even when all of them go.
    keepOnly(parent.children, [&](const tRouteNode& child) {
      return child.childCount() > 0 || !pointPattern.matchWhole(child.name);
    });
    for (std::int32_t i = 0; i < parent.childCount(); ++i) pending.push_back(parent.child(i));
  }
}
