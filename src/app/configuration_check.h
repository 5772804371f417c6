#pragma once
// The configuration check a sysop runs after every edit (--check): the
// configuration read as a run reads it, then everything it names looked at
// as the run would use it, without writing, creating or locking anything.

#include <optional>
#include <string>

// Prints one line per problem on the error stream, each naming the keyword
// and the path, or "Configuration [PATH] is ready" on the standard output
// when there is none: status 0 when ready, 1 otherwise.
int checkConfiguration(const std::optional<std::string>& givenConfigPath, const char* argumentZero);
