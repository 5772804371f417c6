/*
 * Loads the saved route tree into the caller's root and gathers statistics logs into one summary.
 * The log work takes two calls in order: the first turns the configured path into a list of full
 * paths, the second opens each and adds it to the summary. Results go into the caller's objects,
 * so a failed call can leave them partly filled.
 */
#include "views/view_sources.h"

#include <algorithm>

#include "platform/platform.h"
#include "routes/route_db.h"
#include "support/dir_guard.h"
#include "support/format.h"

namespace {

// The format must take path, error text and number, in that order.
void reportSystemError(const char* format, const std::string& path, int error) {
  platform::printError(formatText(format, path.c_str(), platform::errorText(error).c_str(), error));
}

}  // namespace

int readSavedRoutes(const std::string& dataPath, tRouteNode& root) {
  int openError = 0;
  const tDatabaseRead read = readDatabase(dataPath, root, openError);
  if (read == tDatabaseRead::cannotRead) {
    reportSystemError("Can not read database [%s]: %s [%d]\n", dataPath, openError);
    return 1;
  }
  // Any result left besides loaded also returns 1, but with no message printed here.
  if (read != tDatabaseRead::cannotOpen) return read == tDatabaseRead::loaded ? 0 : 1;
  reportSystemError("Can not open database [%s]: %s [%d]\n", dataPath, openError);
  return 1;
}

int findTransitLogs(const std::string& statisticsPath, const tArray<char>& mailDirs, std::vector<std::string>& logs) {
  if (statisticsPath.empty()) {
    platform::printError("No statistics log: STATISTICS is not configured\n");
    return 1;
  }
  for (std::int32_t i = 0; i < mailDirs.count(); ++i) {
    const bool entered = inNetmailDirectory(mailDirs[i], [&] {
      // Resolved inside the callback because a relative path depends on the directory entered: two
      // directories give two logs, while an absolute path repeats and is kept once.
      std::string log = platform::fullPath(statisticsPath).value_or(statisticsPath);
      if (std::find(logs.begin(), logs.end(), log) == logs.end()) logs.push_back(std::move(log));
    });
    if (!entered) return 1;
  }
  return 0;
}

int readTransitLogs(const std::vector<std::string>& logs, tTransitSummary& summary) {
  for (const std::string& path : logs) {
    platform::tFile log;
    if (!log.open(path, "rt")) {
      // Saved at once, before later calls can change it.
      int error = platform::lastErrorNumber();
      if (platform::isMissingFileError(error)) {
        platform::printError(formatText("Statistics log [%s] does not exist yet\n", path.c_str()));
        summary.addMissingLog(path);
        continue;
      }
      reportSystemError("Can not open statistics log [%s]: %s [%d]\n", path, error);
      return 1;
    }
    // A log the disk could not give whole would be summed up short.
    if (const int error = readTransitLog(log, path, summary); error != 0) {
      reportSystemError("Can not read statistics log [%s]: %s [%d]\n", path, error);
      return 1;
    }
  }
  return 0;
}
