#include "routes/route_upkeep.h"

#include <algorithm>
#include <memory>
#include <string_view>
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

// A day after today can only come from a clock that was ahead when it was
// stored, or is behind now: it is counted and kept as it is.
bool isOlderThan(std::int32_t lastSeen, std::int32_t today, std::int32_t period, tExpiryCounts& counts) {
  if (lastSeen > today) ++counts.datedAhead;
  return isPastPeriod(lastSeen, today, period);
}

}  // namespace

// The age is taken in 64 bits, so no pair of days wraps around.
bool isPastPeriod(std::int32_t lastSeen, std::int32_t today, std::int32_t period) {
  return std::int64_t{today} - lastSeen > period;
}

namespace {

int compareParsedNames(const tAddress& addressA, std::string_view nameA, const tAddress& addressB,
                       std::string_view nameB) {
  if (addressA.zone == 0 && addressB.zone == 0) return compareFolded(nameA, nameB);
  if (addressA.zone == 0) return -1;
  if (addressB.zone == 0) return 1;
  return compareAddresses(addressA, addressB);
}

struct tSortEntry {
  tAddress address;
  std::unique_ptr<tRouteNode> node;
};

// Sorts the children as sortChildren(compareRouteNames) does, but parses
// each name once instead of in every comparison, then keeps those for
// which keep() holds.
template <class Keep>
void sortAndKeepChildren(tRouteNode& parent, Keep keep) {
  std::vector<tSortEntry> entries(static_cast<std::size_t>(parent.childCount()));
  for (std::size_t i = entries.size(); i > 0; --i) {
    entries[i - 1].node.reset(parent.children.release(static_cast<std::int32_t>(i - 1)));
  }
  for (tSortEntry& entry : entries) entry.address.parse(entry.node->name);
  std::stable_sort(entries.begin(), entries.end(), [](const tSortEntry& a, const tSortEntry& b) {
    return compareParsedNames(a.address, a.node->name, b.address, b.node->name) < 0;
  });
  // The block already holds every slot: adding back allocates nothing.
  for (tSortEntry& entry : entries) {
    if (keep(*entry.node)) parent.children.add(std::move(entry.node));
  }
}

}  // namespace

int compareRouteNames(const void* slotA, const void* slotB) {
  const tRouteNode& a = **static_cast<const tRouteNode* const*>(slotA);
  const tRouteNode& b = **static_cast<const tRouteNode* const*>(slotB);
  return compareParsedNames(tAddress(a.name), a.name, tAddress(b.name), b.name);
}

tExpiryCounts expireRoutes(tRouteNode& root, std::int32_t today, std::int32_t period) {
  tExpiryCounts counts;
  std::vector<tRouteNode*> pending{&root};
  while (!pending.empty()) {
    tRouteNode& node = *pending.back();
    pending.pop_back();
    node.flags.keepOnly([&](const tFlagMark& mark) {
      if (!isOlderThan(mark.lastSeen, today, period, counts)) return true;
      ++counts.marksRemoved;
      return false;
    });
    // An old child goes with its whole subtree, whatever the ages below it.
    sortAndKeepChildren(node, [&](tRouteNode& child) {
      if (!isOlderThan(child.lastSeen, today, period, counts)) {
        ++counts.nodesKept;
        return true;
      }
      counts.nodesRemoved += countRouteNodes(child);
      return false;
    });
    for (std::int32_t i = 0; i < node.childCount(); ++i) pending.push_back(node.child(i));
  }
  return counts;
}

bool isLargeExpiry(std::int64_t removed, std::int64_t routesBefore) {
  return routesBefore >= largeExpiryMinimumRoutes && removed * 2 > routesBefore;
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
