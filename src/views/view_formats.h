#pragma once
// The formats the views are written in, in one table: each view's formats
// by name, with the writer that draws the format. The command line checks
// a format's name against it and the help lists the names from it; a view
// finds its writer in it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "netmail/transit_summary.h"
#include "platform/platform.h"
#include "views/route_dot.h"
#include "views/route_report.h"
#include "views/route_view.h"

enum class tViewKind { routes, transit, html };

// Says on the error stream that the standard output could not take what
// ("report", "routes", "help"), with the system's reason, as the failed
// flush or write left it; gives the status 1.
int reportOutputFailure(const char* what);
// Flushes the standard output: 0 when what was printed there reached it
// whole, else reportOutputFailure(what).
int finishStandardOutput(const char* what);

// What --routes writes (the route tree as the run's report, as JSON or as
// a Graphviz graph) and what --transit writes (the summary as text or
// JSON); the page of --html has one format of its own.
enum class tViewFormat { report, json, dot, text };

// What a view is drawn from, read before its writer runs.
struct tViewInput {
  // routes: the tree as shown, and how the report draws it.
  const tTreeView* tree = nullptr;
  std::int32_t shiftWidth = 0;
  bool showFlags = false;
  tReportCharset charset = tReportCharset::cp437;
  const tDotSelection* selection = nullptr;
  // transit: the summary, the full paths of the logs read, and how many of
  // the busiest networks are shown.
  const tTransitSummary* summary = nullptr;
  const std::vector<std::string>* logs = nullptr;
  std::optional<std::size_t> top;
};

struct tViewFormatEntry {
  tViewKind view;
  std::string_view name;
  tViewFormat format;
  // Writes the view on out; the exit status, with the message printed when
  // it is not 0.
  int (*write)(const tViewInput& input, platform::tFile& out);
};

// The entry of view's format named name (an empty name gives the view's
// default, its first), or none when that view has no such format.
const tViewFormatEntry* findViewFormat(tViewKind view, std::string_view name);
// The entry of a view's format.
const tViewFormatEntry& viewFormatEntry(tViewKind view, tViewFormat format);

// The format named for --routes or --transit, or none.
std::optional<tViewFormat> viewFormatNamed(tViewKind view, std::string_view name);

// The names of a view's formats as the help lists them: "report, json or
// dot".
std::string viewFormatNames(tViewKind view);
