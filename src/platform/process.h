#pragma once
// The running process: its number, its program file, its environment, the
// places this system's conventions keep a program's configuration, and the
// signal of the file-size limit.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The running program's process number.
long processId();

// The full path of the running program file.
std::string programPath(const char* argumentZero);

// The configuration files this system's conventions provide for a program,
// in the order they are to be tried: on POSIX systems
// ${XDG_CONFIG_HOME:-$HOME/.config}/program/fileName (an empty or relative
// XDG_CONFIG_HOME counts as unset), then SYSCONFDIR/program/fileName and
// SYSCONFDIR/fileName, in the system configuration directory the program
// was built for.
std::vector<std::string> conventionalConfigurationFiles(std::string_view program, std::string_view fileName);

// The value of an environment variable as set at start, or none. Names
// match without regard to ASCII letter case.
std::optional<std::string> environmentValue(std::string_view name);

// Makes a write beyond the process's file-size limit fail with an error
// (EFBIG) instead of ending the process, so that the caller can undo it.
// Systems without such a signal have nothing to do.
void ignoreFileSizeLimitSignal();

}  // namespace platform
