#pragma once
// The command line, read before anything else in the conventions of GNU
// tools: short options (-q, clustered as -qc FILE), long options (--quiet,
// --config FILE or --config=FILE), before or after the configuration path,
// and "--" ending the options. The one argument that is no option is the
// configuration path, as it always was.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/views.h"

enum class tCommandAction {
  run,         // go on with the run
  help,        // print usageText() on the standard output, status 0
  version,     // print versionText() on the standard output, status 0
  usageError,  // print error on the error stream, status 2
};

// The usage-error status of GNU tools.
inline constexpr int usageErrorStatus = 2;

struct tCommandLine {
  tCommandAction action = tCommandAction::run;
  bool quiet = false;
  // From -c FILE, --config FILE or the first argument that is no option.
  std::optional<std::string> configPath;
  // --check: read the configuration and look at what it names, changing
  // nothing, instead of running the job.
  bool check = false;
  // --routes, --transit or --html: show what the job knows instead of
  // running it.
  std::optional<tViewRequest> view;
  // The view's options, given before or after the view; moved into view
  // once the whole line is read.
  tViewRequest viewOptions;
  // The view options given, for telling the view they do not fit.
  std::vector<std::string> viewOptionNames;
  // One line naming what was wrong, with its line end, for usageError.
  std::string error;
};

// arguments[0] is the program itself and is not looked at.
tCommandLine parseCommandLine(const std::vector<std::string_view>& arguments);
tCommandLine parseCommandLine(int argumentCount, char** arguments);

std::string usageText();
std::string versionText();
