#pragma once
// The transit section of the node's page: the total and the busiest
// networks as a table, the other networks folded as a text table, and a
// histogram of all transit times drawn as inline SVG.

#include <string>

#include "netmail/transit_summary.h"

// Networks shown as table rows; the rest are folded.
inline constexpr std::size_t pageTableNetworks = 50;

// summary: none when no statistics log is configured.
void appendTransitSection(const tTransitSummary* summary, std::string& out);
