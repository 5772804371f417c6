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

// A child as the sort sees it: its name parsed once. A name that is no
// address, or one of zone 0, is ordered by its folded text; an address by
// zone, net, node and point, packed high to low into one number.
struct tSortEntry {
  std::uint64_t number;
  bool byText;
  bool kept;
  tRouteNode* node;
};

tSortEntry sortEntryOf(tRouteNode* node) {
  const tAddress address(node->name);
  const std::uint64_t number = std::uint64_t{address.zone} << 48 | std::uint64_t{address.net} << 32 |
                               std::uint64_t{address.node} << 16 | address.point;
  return {number, address.zone == 0, true, node};
}

// compareParsedNames on entries: true when a goes before b.
bool sortsBefore(const tSortEntry& a, const tSortEntry& b) {
  if (a.byText != b.byText) return a.byText;
  if (a.byText) return compareFolded(a.node->name, b.node->name) < 0;
  return a.number < b.number;
}

// A stable sort; most lists are short, and those are sorted in place
// without the buffer std::stable_sort takes for every call.
void stableSortEntries(std::vector<tSortEntry>& entries) {
  constexpr std::size_t shortList = 32;
  if (entries.size() > shortList) {
    std::stable_sort(entries.begin(), entries.end(), sortsBefore);
    return;
  }
  for (std::size_t i = 1; i < entries.size(); ++i) {
    const tSortEntry moving = entries[i];
    std::size_t at = i;
    for (; at > 0 && sortsBefore(moving, entries[at - 1]); --at) entries[at] = entries[at - 1];
    entries[at] = moving;
  }
}

// Sorts the children as sortChildren(compareRouteNames) does, but parses
// each name once instead of in every comparison, then keeps those for
// which keep() holds. A list that is sorted already (as every list of a
// loaded tree is, but for the children added since) and keeps all of its
// children is left as it is. entries is scratch space, reused from list
// to list.
template <class Keep>
void sortAndKeepChildren(tRouteNode& parent, Keep keep, std::vector<tSortEntry>& entries) {
  const std::int32_t count = parent.childCount();
  if (count == 0) return;
  entries.clear();
  bool sorted = true;
  bool keepsAll = true;
  for (std::int32_t i = 0; i < count; ++i) {
    parent.prefetchChildrenAhead(i);
    // One child is in order whatever its name: it is not parsed.
    entries.push_back(count == 1 ? tSortEntry{0, false, true, parent.child(i)} : sortEntryOf(parent.child(i)));
    tSortEntry& entry = entries.back();
    entry.kept = keep(*entry.node);
    keepsAll = keepsAll && entry.kept;
    if (i > 0 && sortsBefore(entry, entries[entries.size() - 2])) sorted = false;
  }
  if (sorted && keepsAll) return;
  if (!sorted) stableSortEntries(entries);
  // The entries hold every child now; the block keeps every slot, so
  // adding back allocates nothing.
  while (parent.childCount() > 0) parent.children.release(parent.childCount() - 1);
  for (const tSortEntry& entry : entries) {
    std::unique_ptr<tRouteNode> child(entry.node);
    if (entry.kept) parent.children.add(std::move(child));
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
  std::vector<tSortEntry> entries;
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
    }, entries);
    // Each child was read above: its list is asked for now, to be there
    // when the child's turn comes.
    for (std::int32_t i = 0; i < node.childCount(); ++i) {
      pending.push_back(node.child(i));
      pending.back()->prefetchChildList();
    }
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
