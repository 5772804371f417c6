#pragma once
// The transit summary as an aligned text table and as JSON.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "netmail/transit_summary.h"
#include "support/output_buffer.h"

// "1 d 02:03:04".
std::string transitDuration(std::uint32_t seconds);

// The figures of one row as text cells: messages, minimum, median, 90th
// percentile, maximum, first and last message date, clock skew ("-" where
// there is no transit time or no date).
std::vector<std::string> transitCells(const tNetworkFigures& figures);
// The headings of those cells.
const std::vector<std::string>& transitHeadings();

// The rows of a table of networks as text: headings, the total, then the
// networks given, each row its cells in aligned columns.
void appendTransitTable(const std::vector<const tNetworkFigures*>& networks, const tNetworkFigures* total,
                        std::string& out);

// Both list the total first, then the networks with the most messages
// first; top, when given, keeps that many and sums up the rest.
void writeTransitText(const tTransitSummary& summary, std::optional<std::size_t> top, tOutputBuffer& out);
// logs: the statistics logs that were read, by their full path.
void writeTransitJson(const tTransitSummary& summary, const std::vector<std::string>& logs,
                      std::optional<std::size_t> top, tOutputBuffer& out);
