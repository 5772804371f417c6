#pragma once
// The view options in front of the configuration argument:
//   --routes[=FORMAT] [CONFIG]   FORMAT report (default), json or dot
//   --transit[=FORMAT] [CONFIG]  FORMAT text (default) or json
//   --html FILE [CONFIG], or --html=FILE [CONFIG]
// Without CONFIG the configuration is looked up as for a run.

#include <optional>

// The exit status of the view the arguments ask for; none when the first
// argument is no view option, and the run goes ahead as usual.
std::optional<int> runViewCommand(int argumentCount, char** arguments);
