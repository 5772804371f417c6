#pragma once
// What every view of the route tree shows beside the tree itself: the
// loops, the entries a run would remove (only when the stored tree is shown
// whole, with --all), the routes gone stale, and whether flag letters are
// shown. The tree handed to a view is already the one the view shows:
// aged and without points as a run's report, or the stored tree.

#include <cstdint>
#include <unordered_set>

#include "routes/route_loops.h"
#include "routes/route_node.h"

class tTreeView {
 public:
  // today and period as the upkeep takes them; markExpired for the stored
  // tree shown whole.
  tTreeView(const tRouteNode& root, std::int32_t today, std::int32_t period, bool showFlags, bool markExpired);

  const tRouteNode& root() const { return root_; }
  std::int32_t today() const { return today_; }
  std::int32_t period() const { return period_; }
  bool showFlags() const { return showFlags_; }
  bool marksExpired() const { return markExpired_; }

  bool isLoop(const tRouteNode& node) const { return loops_.count(&node) != 0; }
  // Past PERIOD itself or below such a node: the next run removes it.
  bool isExpired(const tRouteNode& node) const { return expired_.count(&node) != 0; }
  bool isExpired(const tFlagMark& mark) const;
  // Not seen for more than half of PERIOD, and not expired.
  bool isStale(const tRouteNode& node) const;
  // The root's day is the day its database was started.
  bool isRoot(const tRouteNode& node) const { return &node == &root_; }
  const tRouteLoops& loops() const { return loops_; }

 private:
  const tRouteNode& root_;
  std::int32_t today_;
  std::int32_t period_;
  bool showFlags_;
  bool markExpired_;
  tRouteLoops loops_;
  std::unordered_set<const tRouteNode*> expired_;
};

// The age in days of an entry last seen on lastSeen; a day after today (a
// clock set back) counts as today, as the upkeep takes it.
std::int64_t routeAge(std::int32_t lastSeen, std::int32_t today);
