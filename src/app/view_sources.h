#pragma once
// What the views read: the configuration, the saved database and the
// statistics logs the job writes. Each step prints its own
// message and returns 1 when the view must end.

#include <string>
#include <vector>

#include "netmail/transit_summary.h"
#include "routes/route_node.h"

// Reads the configuration at configPath without touching the OUT file.
int readViewConfiguration();

// Reads the saved tree; a missing or damaged file ends the view.
int readSavedRoutes(const std::string& dataPath, tRouteNode& root);

// The statistics logs as the job writes them: STATISTICS taken in each
// MAIL directory, so a relative path names one log per directory; each log
// once, by its full path.
int findTransitLogs(std::vector<std::string>& logs);

// Adds every log to the summary. A log that does not exist yet is named
// and passed over (the job creates it with its first line).
int readTransitLogs(const std::vector<std::string>& logs, tTransitSummary& summary);
