#pragma once
// What the views read: the saved database and the statistics logs the job
// writes. Each step prints its own message and returns 1 when the view
// must end.

#include <string>
#include <vector>

#include "netmail/transit_summary.h"
#include "routes/route_node.h"
#include "support/array.h"

// Reads the saved tree; a missing or damaged file ends the view.
int readSavedRoutes(const std::string& dataPath, tRouteNode& root);

// The statistics logs as the job writes them: statisticsPath taken in each
// of mailDirs, so a relative path names one log per directory; each log
// once, by its full path.
int findTransitLogs(const std::string& statisticsPath, const tArray<char>& mailDirs, std::vector<std::string>& logs);

// Adds every log to the summary. A log that does not exist yet is named
// and passed over (the job creates it with its first line).
int readTransitLogs(const std::vector<std::string>& logs, tTransitSummary& summary);
