#pragma once
// The read-only views: the saved route database (--routes), the summary of
// the statistics logs (--transit) and a page of both (--html). A view reads
// the configuration and the files it names, writes only its own output,
// and shares the lock on DATA + ".lock" while it reads, so it waits for a
// running job instead of reading a half-replaced state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "routes/route_dot.h"

enum class tViewKind { routes, transit, html };

// What --routes writes (the route tree as the run's report, as JSON or as
// a Graphviz graph) and what --transit writes (the summary as text or
// JSON); the page of --html has one format of its own.
enum class tViewFormat { report, json, dot, text };

// The format named for --routes or --transit (an empty name gives the
// view's default), or none when that view has no such format.
std::optional<tViewFormat> viewFormatNamed(tViewKind kind, std::string_view name);

struct tViewRequest {
  tViewKind kind = tViewKind::routes;
  tViewFormat format = tViewFormat::report;
  // html: the page to write.
  std::string pagePath;
  // routes and html: the stored tree, entries past PERIOD marked, instead
  // of the tree a run's report shows.
  bool wholeTree = false;
  // routes=dot: the part of the map to draw (its sinceDays is also the
  // transit summary's).
  tDotSelection selection;
  // transit: the busiest networks shown; the rest summed up.
  std::optional<std::size_t> top;
};

// Runs a view with the configuration named on the command line, or found
// as a run finds it from the program's path (argumentZero): the exit
// status, 0 when the view was written.
int runView(const tViewRequest& request, const std::optional<std::string>& givenConfigPath, const char* argumentZero);
