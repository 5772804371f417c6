#pragma once
// The program's long-lived state: the start-up objects and the
// configuration values, set only by readConfiguration (and configPath by
// the run sequence).

#include <cstdint>
#include <string>

#include "app/report_out.h"
#include "routes/route_node.h"
#include "views/route_report.h"
#include "support/array.h"
#include "support/regexp.h"

// Start-up objects, constructed before the run in this order.
extern tRegExp prunePointRegExp;
extern tReportOut reportOut;
extern tArray<char> mailDirs;
// Never destroyed: see startup_objects.cpp.
extern tRouteNode& routeRoot;
extern tArray<tFlagRule> flagRules;

// The day number of the local date at start.
extern std::int32_t today;

// The configuration values, each starting from its default here; a run
// starts from a fresh tSettings.
inline constexpr std::int32_t defaultPeriod = 2013265919;  // 0x77FFFFFF
inline constexpr std::int32_t defaultShiftWidth = 2;
struct tSettings {
  std::string configPath;
  std::string dataPath;
  std::string ownAddress;
  std::string statisticsPath;
  std::string logPath;
  tReportCharset reportCharset = tReportCharset::cp437;
  std::int32_t period = defaultPeriod;
  std::int32_t shiftWidth = defaultShiftWidth;
  bool showPoints = true;
  bool showFlags = true;
  bool addVia = true;
};
extern tSettings settings;

// The names the program knows the values by, each a reference into
// settings.
extern std::string& configPath;
extern std::string& dataPath;
extern std::string& ownAddress;
extern std::string& statisticsPath;
extern std::string& logPath;
extern tReportCharset& reportCharset;
extern std::int32_t& period;
extern std::int32_t& shiftWidth;
extern bool& showPoints;
extern bool& showFlags;
extern bool& addVia;

// Puts every configuration value, the lists and the route tree back to
// their initial state (for running the sequence more than once in a
// process, as the tests do).
void resetRunState();
