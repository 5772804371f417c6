#pragma once
// The route map as a Graphviz graph: one vertex per system (names compared
// with ASCII letters folded, as the merge compares them), one edge per
// "handed mail to" relation seen in the tree. This system is drawn
// distinctly, the systems of one zone:net are drawn together in a cluster,
// flag letters stand in the vertex labels, edges not seen for more than
// half of period are dashed, edges into a repeated system (a routing loop)
// are red and edges the next run removes (shown with --all) dotted grey.
// Small maps label each edge with the day it was last seen; large ones
// carry the day as a tooltip only, since labels make them unreadable.

#include <cstdint>
#include <optional>
#include <string>

#include "views/route_view.h"
#include "support/output_buffer.h"

// The part of the tree to draw.
struct tDotSelection {
  // Levels below the start (this system, or each place of the subtree's
  // system).
  std::optional<std::int32_t> depth = std::nullopt;
  // The tree below every place where this system occurs.
  std::optional<std::string> subtree = std::nullopt;
  // Only routes seen in the last this many days.
  std::optional<std::int32_t> sinceDays = std::nullopt;
};

// Above this many edges they carry no label.
inline constexpr std::size_t maxLabelledEdges = 300;

// False, with nothing written, when the selection's subtree system is not in
// the tree.
bool writeRouteDot(const tTreeView& view, const tDotSelection& selection, tOutputBuffer& out);
