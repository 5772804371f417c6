#pragma once
// The node's page: one self-contained HTML file (no scripts, styles or
// fonts from elsewhere). At the top the counts and the lists of loops and
// stale routes, then the route tree, the index of systems, the flag
// letters and their patterns, the transit summary as a table and a
// histogram drawn as inline SVG, and the time it was made. Without scripts
// the page shows all of that but the deep levels of a large tree and the
// search box.

#include <string>
#include <string_view>

#include "netmail/transit_summary.h"
#include "views/route_view.h"
#include "support/array.h"
#include "support/output_buffer.h"

struct tPageContent {
  const tTreeView* tree = nullptr;
  const tArray<tFlagRule>* flagRules = nullptr;
  std::string_view ownAddress;
  // None when no statistics log is configured.
  const tTransitSummary* transit = nullptr;
  std::string madeAt;  // "YYYY-MM-DD HH:MM:SS UTC"
};

// At most this many nodes of the tree are written as lists: the levels
// that fit whole; the deeper ones are unfolded by the page's script.
inline constexpr std::int32_t pageListedNodes = 4000;

void writeNodePage(const tPageContent& content, tOutputBuffer& out);
