#pragma once
// The transit summary as an aligned text table and as JSON.

#include <cstdint>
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

void writeTransitText(const tTransitSummary& summary, tOutputBuffer& out);
// logs: the statistics logs that were read, by their full path.
void writeTransitJson(const tTransitSummary& summary, const std::vector<std::string>& logs, tOutputBuffer& out);
