#pragma once
// The read-only views: the saved route database (--routes), the summary of
// the statistics logs (--transit) and a page of both (--html). A view reads
// the configuration and the files it names, writes only its own output,
// and shares the lock on DATA + ".lock" while it reads, so it waits for a
// running job instead of reading a half-replaced state.

#include <optional>
#include <string>

enum class tViewKind { routes, transit, html };

struct tViewRequest {
  tViewKind kind = tViewKind::routes;
  // routes: "report", "json" or "dot"; transit: "text" or "json"; empty
  // for the default.
  std::string format;
  // html: the page to write.
  std::string pagePath;
};

// Runs a view with the configuration named on the command line, or found
// as a run finds it from the program's path (argumentZero): the exit
// status, 0 when the view was written.
int runView(const tViewRequest& request, const std::optional<std::string>& givenConfigPath, const char* argumentZero);
