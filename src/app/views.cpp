#include "app/views.h"

#include <optional>
#include <vector>

#include "app/config_lookup.h"
#include "app/container_handler.h"
#include "app/globals.h"
#include "app/html_page.h"
#include "app/run_locks.h"
#include "app/view_sources.h"
#include "netmail/transit_report.h"
#include "routes/route_dot.h"
#include "routes/route_json.h"
#include "routes/route_loops.h"
#include "routes/route_report.h"
#include "routes/route_upkeep.h"
#include "support/format.h"
#include "support/output_buffer.h"

namespace {

struct tFormatName {
  tViewKind kind;
  std::string_view name;
  tViewFormat format;
};

// Each view's formats by the names its option takes; the first of a view
// is its default.
constexpr tFormatName formatNames[] = {
    {tViewKind::routes, "report", tViewFormat::report},
    {tViewKind::routes, "json", tViewFormat::json},
    {tViewKind::routes, "dot", tViewFormat::dot},
    {tViewKind::transit, "text", tViewFormat::text},
    {tViewKind::transit, "json", tViewFormat::json},
};

int reportWriteFailure(const char* what) {
  int error = platform::lastErrorNumber();
  platform::printError(formatText("Can not write %s: %s [%d]\n", what, platform::errorText(error).c_str(), error));
  return 1;
}

std::int32_t localToday() {
  platform::tCalendarTime now = platform::localNow();
  return dayNumber(now.year, now.month, now.day);
}

int showRoutes(tViewFormat format) {
  if (readSavedRoutes(dataPath, routeRoot) != 0) return 1;
  platform::tFile& out = platform::standardOutput();
  if (format == tViewFormat::report) {
    // What a run would print today: aged and, with NOPOINTS, without point
    // leaves. Only the copy in memory changes.
    expireRoutes(routeRoot, today, period);
    if (!showPoints) prunePoints(routeRoot, prunePointRegExp);
    const tRouteLoops loops = findRouteLoops(routeRoot);
    printRouteTree(routeRoot, out, shiftWidth, showFlags, reportCharset, &loops);
    return out.flush() ? 0 : reportWriteFailure("report");
  }
  tRouteLoops loops = findRouteLoops(routeRoot);
  tOutputBuffer buffer(out);
  if (format == tViewFormat::json) {
    writeRouteJson(routeRoot, loops, buffer);
  } else {
    writeRouteDot(routeRoot, loops, today, period, buffer);
  }
  return buffer.finish() ? 0 : reportWriteFailure("routes");
}

int gatherTransit(tTransitSummary& summary, std::vector<std::string>& logs) {
  if (findTransitLogs(logs) != 0) return 1;
  return readTransitLogs(logs, summary);
}

int showTransit(tViewFormat format) {
  tTransitSummary summary;
  std::vector<std::string> logs;
  if (gatherTransit(summary, logs) != 0) return 1;
  tOutputBuffer buffer(platform::standardOutput());
  if (format == tViewFormat::text) {
    writeTransitText(summary, buffer);
  } else {
    writeTransitJson(summary, logs, buffer);
  }
  return buffer.finish() ? 0 : reportWriteFailure("transit summary");
}

std::string universalNow() {
  platform::tCalendarTime now = platform::universalTime(platform::currentSeconds());
  return formatText("%04d-%02d-%02d %02d:%02d:%02d UTC", now.year, now.month, now.day, now.hour, now.minute,
                    now.second);
}

int writePage(const std::string& pagePath) {
  if (pagePath.empty()) {
    platform::printError("No file named for --html\n");
    return 1;
  }
  if (readSavedRoutes(dataPath, routeRoot) != 0) return 1;
  std::optional<tTransitSummary> summary;
  if (!statisticsPath.empty()) {
    std::vector<std::string> logs;
    if (gatherTransit(summary.emplace(), logs) != 0) return 1;
  }
  const tPageContent content{.root = &routeRoot,
                             .flagRules = &flagRules,
                             .ownAddress = ownAddress,
                             .transit = summary ? &*summary : nullptr,
                             .madeAt = universalNow()};

  // A web server never serves half a page: the new page replaces the old
  // one only once it is complete.
  platform::tReplacement replacement;
  if (!replacement.begin(pagePath)) {
    int error = platform::lastErrorNumber();
    platform::printError(
        formatText("Can not create page [%s]: %s [%d]\n", pagePath.c_str(), platform::errorText(error).c_str(), error));
    return 1;
  }
  tOutputBuffer buffer(replacement.file());
  writeNodePage(content, buffer);
  bool written = buffer.finish();
  int error = written ? replacement.commit() : platform::lastErrorNumber();
  if (!written || error != 0) {
    replacement.abandon();
    platform::printError(
        formatText("Can not write page [%s]: %s [%d]\n", pagePath.c_str(), platform::errorText(error).c_str(), error));
    return 1;
  }
  return 0;
}

int showView(const tViewRequest& request, const std::optional<std::string>& givenConfigPath, const char* argumentZero) {
  // A page past the file-size limit must fail and leave the old page, not
  // end the process with its temporary file left behind.
  platform::ignoreFileSizeLimitSignal();
  today = localToday();
  if (!chooseConfiguration(givenConfigPath, argumentZero, configPath)) return 1;
  if (readViewConfiguration() != 0) return 1;
  const std::optional<platform::tRunLock> lock = shareRunLock(dataPath);
  if (!lock) return 1;
  switch (request.kind) {
    case tViewKind::routes:
      return showRoutes(request.format);
    case tViewKind::transit:
      return showTransit(request.format);
    case tViewKind::html:
      return writePage(request.pagePath);
  }
  return 1;
}

}  // namespace

std::optional<tViewFormat> viewFormatNamed(tViewKind kind, std::string_view name) {
  for (const tFormatName& entry : formatNames) {
    if (entry.kind == kind && (entry.name == name || name.empty())) return entry.format;
  }
  return std::nullopt;
}

int runView(const tViewRequest& request, const std::optional<std::string>& givenConfigPath, const char* argumentZero) {
  return runWithContainerHandler([&] { return showView(request, givenConfigPath, argumentZero); });
}
