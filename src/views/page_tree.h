#pragma once
// The route tree on the node's page. The first levels are written as
// nested lists that fold without any script; the whole tree is written once
// more compactly, one line per node, in a data block that the page's
// script reads to unfold the deeper levels, to follow links to them and to
// search. Every node has the id "n" and its place in preorder (the root
// is n0), on the page and in the data alike.
//
// Data lines: depth, age in days (below 0 for a day after today, so that
// the script shows the day the lists show), marks (1 loop, 2 expired), the
// number of systems below, flag marks (each its letter and its age in
// days, then ","), name; separated by tabs. Letters and names are written
// as in JSON strings without the quotes, and "<" as \u003c, so the block
// holds no markup.

#include <cstdint>
#include <string>
#include <vector>

#include "views/route_view.h"
#include "support/output_buffer.h"

struct tPagePlace {
  const tRouteNode* node;
  std::int32_t parent;  // -1 for the root
  std::int32_t depth;
  std::int32_t end;         // one past the last place of its subtree
  std::int32_t loopsBelow;  // loops in its subtree, itself not counted
  std::int32_t system;       // the same number for every place of one system
  std::int32_t systemsBelow;  // systems in its subtree, each counted once
};

class tPageTree {
 public:
  // htmlBudget: the most nodes written as lists; the levels that fit
  // whole, and always the first below the root.
  tPageTree(const tTreeView& view, std::int32_t htmlBudget);

  const tTreeView& view() const { return view_; }
  const std::vector<tPagePlace>& places() const { return places_; }
  std::int32_t htmlDepth() const { return htmlDepth_; }

  void writeCounts(std::uint64_t loggedMessages, bool logsRead, tOutputBuffer& out) const;
  // The loops and the stale routes, each a link to its place.
  void writeLists(tOutputBuffer& out) const;
  void writeTree(tOutputBuffer& out) const;
  void writeData(tOutputBuffer& out) const;
  // Every system, sorted, linked to each of its places.
  void writeIndex(tOutputBuffer& out) const;

 private:
  // The stale routes where they begin: a stale node whose parent is not.
  std::vector<std::int32_t> staleStarts() const;
  std::vector<std::int32_t> loopPlaces() const;
  void appendLabel(std::string& out, std::int32_t place) const;
  void appendLink(std::string& out, std::int32_t place) const;

  const tTreeView& view_;
  std::vector<tPagePlace> places_;
  std::int32_t systemCount_ = 0;
  std::int32_t htmlDepth_ = 1;
};
