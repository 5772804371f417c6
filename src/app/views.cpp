#include "app/views.h"

#include <optional>
#include <vector>

#include "app/config_lookup.h"
#include "app/configuration.h"
#include "app/container_handler.h"
#include "app/globals.h"
#include "app/run_locks.h"
#include "routes/route_upkeep.h"
#include "support/format.h"
#include "support/output_buffer.h"
#include "views/html_page.h"
#include "views/view_sources.h"

namespace {

std::int32_t localToday() {
  platform::tCalendarTime now = platform::localNow();
  return dayNumber(now.year, now.month, now.day);
}

// Every view shows the tree a run's report shows: aged as of today and,
// with NOPOINTS, without point leaves; or, with --all, the stored tree with
// what a run would remove marked. Only the copy in memory changes.
int readShownTree(const tViewRequest& request, std::optional<tTreeView>& view) {
  if (readSavedRoutes(dataPath, routeRoot) != 0) return 1;
  if (!request.wholeTree) {
    expireRoutes(routeRoot, today, period);
    if (!showPoints) prunePoints(routeRoot, prunePointRegExp);
  }
  view.emplace(routeRoot, today, period, showFlags, request.wholeTree);
  return 0;
}

int gatherTransit(tTransitSummary& summary, std::vector<std::string>& logs) {
  if (findTransitLogs(statisticsPath, mailDirs, logs) != 0) return 1;
  return readTransitLogs(logs, summary);
}

// The first second of the message clock that --since DAYS counts: DAYS
// times 24 hours before now, on the local clock messages are dated by.
std::optional<std::int64_t> transitSince(const tViewRequest& request) {
  if (!request.selection.sinceDays) return std::nullopt;
  return messageClockOf(platform::localNow()) - std::int64_t{*request.selection.sinceDays} * 86400;
}

// Reads what the view is drawn from and writes it in the format asked for.
int show(const tViewRequest& request) {
  tViewInput input;
  std::optional<tTreeView> view;
  std::optional<tTransitSummary> summary;
  std::vector<std::string> logs;
  if (request.kind == tViewKind::routes) {
    if (readShownTree(request, view) != 0) return 1;
    input.tree = &*view;
    input.shiftWidth = shiftWidth;
    input.showFlags = showFlags;
    input.charset = reportCharset;
    input.selection = &request.selection;
  } else {
    if (gatherTransit(summary.emplace(transitSince(request)), logs) != 0) return 1;
    input.summary = &*summary;
    input.logs = &logs;
    input.top = request.top;
  }
  return viewFormatEntry(request.kind, request.format).write(input, platform::standardOutput());
}

std::string universalNow() {
  platform::tCalendarTime now = platform::universalTime(platform::currentSeconds());
  return formatText("%04d-%02d-%02d %02d:%02d:%02d UTC", now.year, now.month, now.day, now.hour, now.minute,
                    now.second);
}

int reportPageFailure(const std::string& pagePath, int error) {
  platform::printError(
      formatText("Can not write page [%s]: %s\n", pagePath.c_str(), platform::errorText(error).c_str()));
  return 1;
}

int writePage(const tViewRequest& request) {
  const std::string& pagePath = request.pagePath;
  if (pagePath.empty()) {
    platform::printError("No file named for --html\n");
    return 1;
  }
  std::optional<tTreeView> view;
  if (readShownTree(request, view) != 0) return 1;
  std::optional<tTransitSummary> summary;
  if (!statisticsPath.empty()) {
    std::vector<std::string> logs;
    if (gatherTransit(summary.emplace(), logs) != 0) return 1;
  }
  const tPageContent content{.tree = &*view,
                             .flagRules = &flagRules,
                             .ownAddress = ownAddress,
                             .transit = summary ? &*summary : nullptr,
                             .madeAt = universalNow()};

  // A web server never serves half a page: the new page replaces the old
  // one only once it is complete. The page's directory is often one that
  // others write: the page replaces the entry it is given, never a file a
  // link there leads to, and the temporaries a killed page left go.
  platform::removeStaleReplacements(pagePath, platform::tLinks::refused);
  platform::tReplacement replacement;
  if (!replacement.begin(pagePath, platform::tLinks::refused)) {
    return reportPageFailure(pagePath, platform::lastErrorNumber());
  }
  tOutputBuffer buffer(replacement.file());
  writeNodePage(content, buffer);
  bool written = buffer.finish();
  platform::testPoint("page", 1);
  int error = written ? replacement.commit() : platform::lastErrorNumber();
  if (!written || error != 0) {
    replacement.abandon();
    return reportPageFailure(pagePath, error);
  }
  return 0;
}

int showView(const tViewRequest& request, const std::optional<std::string>& givenConfigPath, const char* argumentZero) {
  // A page past the file-size limit must fail and leave the old page, not
  // end the process with its temporary file left behind.
  platform::ignoreFileSizeLimitSignal();
  today = localToday();
  if (!chooseConfiguration(givenConfigPath, argumentZero, configPath)) return 1;
  if (readConfiguration(false) != 0) return 1;
  const std::optional<platform::tRunLock> lock = shareRunLock(dataPath);
  if (!lock) return 1;
  if (request.kind == tViewKind::html) return writePage(request);
  return show(request);
}

}  // namespace

int runView(const tViewRequest& request, const std::optional<std::string>& givenConfigPath, const char* argumentZero) {
  return runWithContainerHandler([&] { return showView(request, givenConfigPath, argumentZero); });
}
