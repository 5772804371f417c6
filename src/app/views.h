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

#include "views/route_dot.h"
#include "views/view_formats.h"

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
