#include "app/run_sequence.h"

#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/config_lookup.h"
#include "app/configuration.h"
#include "app/configuration_check.h"
#include "app/container_handler.h"
#include "app/globals.h"
#include "app/run_log.h"
#include "app/run_locks.h"
#include "app/views.h"
#include "netmail/netmail_scan.h"
#include "platform/platform.h"
#include "routes/route_db.h"
#include "routes/route_index.h"
#include "views/route_view.h"
#include "views/route_report.h"
#include "routes/route_upkeep.h"
#include "support/dir_guard.h"
#include "support/format.h"

namespace {

// A pattern that does not compile ends the run; the message names the
// pattern and the library's reason.
std::optional<tRegExp> compileScanPattern(const std::string& pattern) {
  try {
    return std::optional<tRegExp>(std::in_place, pattern.c_str(), egrepSyntax);
  } catch (const tRegExpError& error) {
    platform::printError(formatText("Can not compile pattern [%s]: %s\n", pattern.c_str(), error.text().c_str()));
    return std::nullopt;
  }
}

void reportUnenterable(const char* directory) {
  platform::printError(formatText("Can not change directory to netmail dir: [%s]\n", directory));
}

int runSteps(const tCommandLine& commandLine, tRunLog& runLog, int argumentCount, char** arguments) {
  // A write past the file-size limit must fail and be undone, not end the
  // process half way through a message.
  platform::ignoreFileSizeLimitSignal();
  if (!commandLine.quiet) {
    platform::printOutput(formatText("%s\nVersion %s, compiled %s\n", programTitle, programVersion, programBuildDate));
  }
  platform::tCalendarTime now = platform::localNow();
  today = dayNumber(now.year, now.month, now.day);

  if (!chooseConfiguration(commandLine.configPath, argumentCount >= 1 ? arguments[0] : nullptr, configPath)) return 1;

  const int configured = readConfiguration();
  runLog.open(logPath, configPath);
  if (configured != 0) return 1;
  // DATA is resolved once, before its lock: the lock lies beside the file
  // the path leads to, and that file is the one loaded and replaced.
  platform::tPinnedFile database;
  database.pin(dataPath);
  std::optional<std::vector<platform::tRunLock>> locks = lockRun(database, mailDirs);
  if (!locks) return 1;
  // What the entry holds now that no other run can replace it.
  database.refresh();
  // No other run can be inside a save now: what a killed one left goes.
  if (!dataPath.empty()) platform::removeStaleReplacements(database.resolved());
  if (loadOrCreateDatabase(dataPath, routeRoot, ownAddress, today, &database) != 0) return 1;

  std::optional<tRegExp> ownViaRegExp = compileScanPattern(ownViaPattern(ownAddress));
  if (!ownViaRegExp) return 1;

  // Every directory is tried before the first message is touched: a run
  // that stopped half way would leave messages marked as handled whose
  // routes were never saved.
  for (std::int32_t i = 0; i < mailDirs.count(); ++i) {
    tDirGuard guard(mailDirs[i]);
    if (!guard.entered()) {
      reportUnenterable(mailDirs[i]);
      return 1;
    }
  }

  tScanPatterns patterns{*ownViaRegExp};
  tScanSettings settings;
  settings.addVia = addVia;
  settings.ownAddress = ownAddress;
  settings.statisticsPath = statisticsPath;
  settings.flagRules = &flagRules;
  settings.today = today;
  // Knowledge first, marks after: every new message is read and merged and
  // the tree saved before the first message is stamped as handled. A run
  // stopped before the save has stamped nothing; one stopped after it
  // leaves unstamped messages whose routes are saved, and merging them
  // again on the next run changes nothing a clean run would not.
  std::vector<tCollectedNetmail> collected;
  std::int64_t routesAdded = 0;
  std::int64_t routesRefreshed = 0;
  {
    tRouteIndex index(routeRoot);
    for (std::int32_t i = 0; i < mailDirs.count(); ++i) {
      tDirGuard guard(mailDirs[i]);
      if (!guard.entered()) {
        reportUnenterable(mailDirs[i]);
        return 1;
      }
      collected.push_back(collectNetmail(patterns, settings, index));
      routesAdded += collected.back().counts.routesAdded;
      routesRefreshed += collected.back().counts.routesRefreshed;
    }
  }

  const tExpiryCounts expiry = expireRoutes(routeRoot, today, period);
  if (expiry.datedAhead > 0) {
    platform::printError(formatText("Clock is behind the database: %u entries dated after today kept as they are\n",
                                    static_cast<unsigned>(expiry.datedAhead)));
  }
  runLog.routesKept(routesAdded, routesRefreshed, expiry);
  // An expiry that takes most of the tree (a clock far ahead, a PERIOD
  // mistyped) first keeps the database it started from, for one mv to
  // restore.
  const std::int64_t routesBefore = expiry.nodesRemoved + expiry.nodesKept;
  std::optional<std::string> kept;
  if (isLargeExpiry(expiry.nodesRemoved, routesBefore)) {
    kept = keepDatabaseCopy(dataPath, database);
    if (!kept) return 1;
  }
  if (saveDatabase(dataPath, routeRoot, &database) != 0) return 1;
  runLog.databaseSaved(dataPath, routeRoot);
  if (kept) {
    platform::printError(formatText("Expired %u of %u routes; the database before this run is kept as [%s]\n",
                                    static_cast<unsigned>(expiry.nodesRemoved), static_cast<unsigned>(routesBefore),
                                    kept->c_str()));
  }
  platform::testPoint("saved", 1);

  bool logWritten = true;
  bool allStamped = true;
  for (std::int32_t i = 0; i < mailDirs.count(); ++i) {
    tCollectedNetmail& directory = collected[static_cast<std::size_t>(i)];
    if (logWritten) {
      tDirGuard guard(mailDirs[i]);
      if (!guard.entered()) {
        reportUnenterable(mailDirs[i]);
        return 1;
      }
      logWritten = stampNetmail(directory, settings, directory.counts);
      allStamped = allStamped && directory.counts[tMessageOutcome::stampFailed] == 0;
    } else {
      directory.counts.recount(tMessageOutcome::leftForNextRun, static_cast<std::int64_t>(directory.pending.size()));
    }
    runLog.directoryScanned(mailDirs[i], directory.counts);
  }

  if (!showPoints) prunePoints(routeRoot, prunePointRegExp);
  // Only a file of its own: the standard output may already hold the banner.
  if (reportOut.hasFile()) reportOut.stream().discardContent();
  const tTreeView view(routeRoot, today, period, showFlags, false);
  printRouteTree(routeRoot, reportOut.stream(), shiftWidth, showFlags, reportCharset, &view);
  // A report that did not reach its file (a full disk, say) is no printed
  // report, and cron must hear of it.
  if (!reportOut.stream().flush()) {
    int error = platform::lastErrorNumber();
    platform::printError(formatText("Can not write report: %s [%d]\n", platform::errorText(error).c_str(), error));
    return 1;
  }
  // The messages not stamped are left for the next run; cron must hear
  // that the log could not take them, or that their stamps failed.
  return logWritten && allStamped ? 0 : 1;
}

int runGuarded(const tCommandLine& commandLine, tRunLog& runLog, int argumentCount, char** arguments) {
  return runWithContainerHandler([&] { return runSteps(commandLine, runLog, argumentCount, arguments); });
}

}  // namespace

int runTarnwick(int argumentCount, char** arguments) {
  const tCommandLine commandLine = parseCommandLine(argumentCount, arguments);
  switch (commandLine.action) {
    case tCommandAction::help:
      platform::printOutput(usageText());
      return 0;
    case tCommandAction::version:
      platform::printOutput(versionText());
      return 0;
    case tCommandAction::usageError:
      platform::printError(commandLine.error);
      return usageErrorStatus;
    case tCommandAction::run:
      break;
  }
  // A check and a view write only their own output: no banner, no run log.
  if (commandLine.check) return checkConfiguration(commandLine.configPath, argumentCount >= 1 ? arguments[0] : nullptr);
  if (commandLine.view) {
    return runView(*commandLine.view, commandLine.configPath, argumentCount >= 1 ? arguments[0] : nullptr);
  }
  tRunLog runLog;
  platform::tErrorTap logTap(runLog);
  const int status = runGuarded(commandLine, runLog, argumentCount, arguments);
  runLog.finish(status);
  return runLog.writeFailed() ? 1 : status;
}
