/*
 * Finds the loops of a route tree once, at construction, and on request the expired nodes; later
 * questions look these up or compare days with today and the period. The view keeps a reference to
 * the root and the addresses of nodes, so the tree must outlive it and stay unchanged.
 */
#include "views/route_view.h"

#include <vector>

#include "routes/route_upkeep.h"

std::int64_t routeAge(std::int32_t lastSeen, std::int32_t today) {
  // Widened before subtracting, so two 32-bit days far apart cannot overflow.
  std::int64_t age = std::int64_t{today} - lastSeen;
  return age > 0 ? age : 0;
}

tTreeView::tTreeView(const tRouteNode& root, std::int32_t today, std::int32_t period, bool showFlags,
                     bool markExpired)
    : root_(root),
      today_(today),
      period_(period),
      showFlags_(showFlags),
      markExpired_(markExpired),
      loops_(findRouteLoops(root)) {
  if (!markExpired) return;
  // The root is never aged; below it a node past PERIOD takes its whole
  // subtree with it.
  struct tFrame {
    const tRouteNode* node;
    bool expired;
  };
  // An explicit stack, so a very deep tree does not use up the call stack.
  std::vector<tFrame> pending{{&root, false}};
  while (!pending.empty()) {
    tFrame frame = pending.back();
    pending.pop_back();
    for (std::int32_t i = 0; i < frame.node->childCount(); ++i) {
      const tRouteNode* child = frame.node->child(i);
      bool expired = frame.expired || isPastPeriod(child->lastSeen, today, period);
      if (expired) expired_.insert(child);
      pending.push_back({child, expired});
    }
  }
}

bool tTreeView::isExpired(const tFlagMark& mark) const {
  // A flag mark is judged by its own day, not by its node's.
  return markExpired_ && isPastPeriod(mark.lastSeen, today_, period_);
}

bool tTreeView::isStale(const tRouteNode& node) const {
  // With a period of 30 the limit is 15, so a node is stale from age 16. Without markExpired no
  // node is expired, and older ones stay stale.
  return !isRoot(node) && !isExpired(node) && routeAge(node.lastSeen, today_) > std::int64_t{period_} / 2;
}
