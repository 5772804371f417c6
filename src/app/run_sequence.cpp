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
#include "netmail/read_ahead.h"
#include "platform/platform.h"
#include "routes/route_db.h"
#include "routes/route_index.h"
#include "routes/route_upkeep.h"
#include "support/dir_guard.h"
#include "support/format.h"
#include "views/route_report.h"
#include "views/route_view.h"
#include "views/view_formats.h"

namespace {

// A pattern that does not compile ends the run; the message names the
// pattern and the library's reason.
bool compileScanPattern(const std::string& pattern, std::optional<tRegExp>& compiled) {
  try {
    compiled.emplace(pattern.c_str(), egrepSyntax);
    return true;
  } catch (const tRegExpError& error) {
    platform::printError(formatText("Can not compile pattern [%s]: %s\n", pattern.c_str(), error.text().c_str()));
    return false;
  }
}

// What a run carries from one step to the next.
struct tRun {
  // DATA, resolved once, before its lock: the lock lies beside the file the
  // path leads to, and that file is the one loaded and replaced.
  platform::tPinnedFile database;
  std::vector<platform::tRunLock> locks;
  std::optional<tRegExp> ownVia;
  tScanSettings scan;
  // Beside the database: the stamps of this run and of any run before it
  // that never saved, until the save.
  tStampRecord stamps;
  std::vector<tCollectedNetmail> collected;
  // Whether every message got its log line and its stamp, and every
  // directory was read to its end.
  bool logWritten = true;
  bool allStamped = true;
  bool allListed = true;
};

void printBanner(const tCommandLine& commandLine) {
  if (commandLine.quiet) return;
  platform::printOutput(formatText("%s\nVersion %s, compiled %s\n", programTitle, programVersion, programBuildDate));
}

// Finds and reads the configuration; the run log opens as soon as LOG is
// known, even when the configuration ends the run.
int configure(const tCommandLine& commandLine, tRunLog& runLog, const char* argumentZero) {
  if (!chooseConfiguration(commandLine.configPath, argumentZero, configPath)) return 1;
  const int configured = readConfiguration();
  runLog.open(logPath, configPath);
  return configured;
}

// Locks the run, clears what a killed run left and loads the database.
int load(tRun& run) {
  run.database.pin(dataPath);
  std::optional<std::vector<platform::tRunLock>> locks = lockRun(run.database, mailDirs);
  if (!locks) return 1;
  run.locks = std::move(*locks);
  // What the entry holds now that no other run can replace it.
  run.database.refresh();
  // No other run can be inside a save now: what a killed one left goes.
  if (!dataPath.empty()) platform::removeStaleReplacements(run.database.resolved());
  if (const int loaded = loadOrCreateDatabase(dataPath, routeRoot, ownAddress, today, &run.database); loaded != 0) {
    return loaded;
  }
  return run.stamps.load(stampRecordPath(run.database.resolved())) ? 0 : 1;
}

// Reads, merges and stamps every new message of every directory. Every
// directory is tried before the first message is read, so that a run does
// not end half way for one it cannot enter. Each stamp is in the record
// before a message carries it: a run that stops before its save leaves
// messages marked whose routes the next run merges again.
int collect(tRun& run) {
  if (!compileScanPattern(ownViaPattern(ownAddress), run.ownVia)) return 1;
  for (std::int32_t i = 0; i < mailDirs.count(); ++i) {
    if (!inNetmailDirectory(mailDirs[i], [] {})) return 1;
  }
  run.scan.addVia = addVia;
  run.scan.ownAddress = ownAddress;
  run.scan.statisticsPath = statisticsPath;
  run.scan.flagRules = &flagRules;
  run.scan.today = today;
  run.scan.stampRecord = &run.stamps;
  tScanPatterns patterns{*run.ownVia};
  // A run whose messages all carry this system's Via already merges nothing:
  // its index is never built.
  tRouteIndex index(routeRoot, tIndexBuild::onFirstChange);
  for (std::int32_t i = 0; i < mailDirs.count(); ++i) {
    const bool entered = inNetmailDirectory(mailDirs[i], [&] {
      run.collected.push_back(collectNetmail(patterns, run.scan, index, run.logWritten));
      const tCollectedNetmail& directory = run.collected.back();
      // A directory that may be entered but not read would otherwise pass
      // for one without new mail.
      if (directory.listError != 0) {
        platform::printError(formatText("Can not read netmail dir: [%s]: %s\n", mailDirs[i],
                                        platform::errorText(directory.listError).c_str()));
        run.allListed = false;
      }
      run.logWritten = run.logWritten && !directory.stampsStopped;
      run.allStamped = run.allStamped && directory.counts[tMessageOutcome::stampFailed] == 0;
    });
    if (!entered) return 1;
  }
  return 0;
}

// Ages the tree and saves it; an expiry that takes most of the tree (a
// clock far ahead, a PERIOD mistyped) first keeps the database it started
// from, for one mv to restore.
int save(tRun& run, tRunLog& runLog) {
  std::int64_t routesAdded = 0;
  std::int64_t routesRefreshed = 0;
  for (const tCollectedNetmail& directory : run.collected) {
    routesAdded += directory.counts.routesAdded;
    routesRefreshed += directory.counts.routesRefreshed;
  }
  const tExpiryCounts expiry = expireRoutes(routeRoot, today, period);
  if (expiry.datedAhead > 0) {
    platform::printError(formatText("Clock is behind the database: %u entries dated after today kept as they are\n",
                                    static_cast<unsigned>(expiry.datedAhead)));
  }
  runLog.routesKept(routesAdded, routesRefreshed, expiry);
  const std::int64_t routesBefore = expiry.nodesRemoved + expiry.nodesKept;
  std::optional<std::string> kept;
  if (isLargeExpiry(expiry.nodesRemoved, routesBefore)) {
    kept = keepDatabaseCopy(dataPath, run.database);
    if (!kept) return 1;
  }
  if (saveDatabase(dataPath, routeRoot, &run.database) != 0) return 1;
  runLog.databaseSaved(dataPath, routeRoot);
  // Every route the stamps stand for is saved now.
  if (!run.stamps.clear()) run.allStamped = false;
  if (kept) {
    platform::printError(formatText("Expired %u of %u routes; the database before this run is kept as [%s]\n",
                                    static_cast<unsigned>(expiry.nodesRemoved), static_cast<unsigned>(routesBefore),
                                    kept->c_str()));
  }
  platform::testPoint("saved", 1);
  return 0;
}

// With NOVIA the lines of the messages merged, now that their routes are
// saved; once the log cannot take a line, the rest are left for the next
// run. Then what became of each directory's messages.
int logDirectories(tRun& run, tRunLog& runLog) {
  for (std::int32_t i = 0; i < mailDirs.count(); ++i) {
    tCollectedNetmail& directory = run.collected[static_cast<std::size_t>(i)];
    if (!addVia) {
      if (!run.logWritten) {
        directory.counts.recount(tMessageOutcome::leftForNextRun, static_cast<std::int64_t>(directory.pending.size()));
      } else if (!inNetmailDirectory(mailDirs[i], [&] {
                   run.logWritten = logUnstampedNetmail(directory, run.scan, directory.counts);
                 })) {
        return 1;
      }
    }
    runLog.directoryScanned(mailDirs[i], directory.counts);
  }
  return 0;
}

// Prints the tree as it now stands, to OUT or the standard output.
int report() {
  if (!showPoints) prunePoints(routeRoot, prunePointRegExp);
  // Only a file of its own: the standard output may already hold the banner.
  if (reportOut.hasFile()) reportOut.stream().discardContent();
  // Only a rendering that shows the view's marks needs the view.
  std::optional<tTreeView> view;
  if (reportShowsViewMarks(reportCharset)) view.emplace(routeRoot, today, period, showFlags, false);
  printRouteTree(routeRoot, reportOut.stream(), shiftWidth, showFlags, reportCharset, view ? &*view : nullptr);
  // A report that did not reach its file (a full disk, say) is no printed
  // report, and cron must hear of it.
  if (!reportOut.stream().flush()) {
    int error = platform::lastErrorNumber();
    platform::printError(formatText("Can not write report: %s [%d]\n", platform::errorText(error).c_str(), error));
    return 1;
  }
  return 0;
}

// Each new message is stamped as it is read and merged, and its stamp is
// in the record beside the database before the message carries it; the
// save then clears the record. A run stopped before the save leaves
// messages marked whose routes were never saved: the next run finds their
// stamps in the record and merges them again, which changes nothing a
// clean run would not.
int runSteps(const tCommandLine& commandLine, tRunLog& runLog, const char* argumentZero) {
  // A write past the file-size limit must fail and be undone, not end the
  // process half way through a message.
  platform::ignoreFileSizeLimitSignal();
  printBanner(commandLine);
  const platform::tCalendarTime now = platform::localNow();
  today = dayNumber(now.year, now.month, now.day);
  tRun run;
  if (configure(commandLine, runLog, argumentZero) != 0 || load(run) != 0 || collect(run) != 0 ||
      save(run, runLog) != 0 || logDirectories(run, runLog) != 0 || report() != 0) {
    return 1;
  }
  // The messages not stamped are left for the next run; cron must hear
  // that the log could not take them, that their stamps failed, that a
  // directory could not be read, or that the record of stamps a run left
  // was damaged.
  return run.logWritten && run.allStamped && run.allListed && !run.stamps.damaged() ? 0 : 1;
}

int runGuarded(const tCommandLine& commandLine, tRunLog& runLog, const char* argumentZero) {
  return runWithContainerHandler([&] { return runSteps(commandLine, runLog, argumentZero); });
}

}  // namespace

int runTarnwick(int argumentCount, char** arguments) {
  const tCommandLine commandLine = parseCommandLine(argumentCount, arguments);
  switch (commandLine.action) {
    // What a script reads from the standard output must have reached it
    // whole, or the status says so.
    case tCommandAction::help:
      platform::printOutput(usageText());
      return finishStandardOutput("help");
    case tCommandAction::version:
      platform::printOutput(versionText());
      return finishStandardOutput("version");
    case tCommandAction::usageError:
      platform::printError(commandLine.error);
      return usageErrorStatus;
    case tCommandAction::run:
      break;
  }
  // The program's own path, where the configuration may be looked for.
  const char* argumentZero = argumentCount >= 1 ? arguments[0] : nullptr;
  // A check and a view write only their own output: no banner, no run log.
  if (commandLine.check) return checkConfiguration(commandLine.configPath, argumentZero);
  if (commandLine.view) return runView(*commandLine.view, commandLine.configPath, argumentZero);
  tRunLog runLog;
  platform::tErrorTap logTap(runLog);
  const int status = runGuarded(commandLine, runLog, argumentZero);
  runLog.finish(status);
  return runLog.writeFailed() ? 1 : status;
}
