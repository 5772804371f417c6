// The process on POSIX. The program's own path is the running
// executable's real path (/proc/self/exe); environment names match without
// regard to ASCII case: an exact-case name first, else the first variable
// whose name matches ignoring case.

#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>

#include "platform/ascii_case.h"
#include "platform/process.h"

extern char** environ;

namespace platform {

long processId() { return static_cast<long>(getpid()); }

std::string programPath(const char* argumentZero) {
  std::vector<char> buffer(PATH_MAX + 1);
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length > 0) return std::string(buffer.data(), static_cast<std::size_t>(length));
  if (argumentZero != nullptr) {
    if (char* resolved = realpath(argumentZero, nullptr)) {
      std::string path = resolved;
      std::free(resolved);
      return path;
    }
    return argumentZero;
  }
  return std::string();
}

// The build names the system configuration directory; a build that does not
// gets the usual one of programs installed under /usr/local.
#ifndef TARNWICK_SYSCONFDIR
#define TARNWICK_SYSCONFDIR "/usr/local/etc"
#endif

std::vector<std::string> conventionalConfigurationFiles(std::string_view program, std::string_view fileName) {
  std::vector<std::string> files;
  const std::string inProgramDirectory = "/" + std::string(program) + "/" + std::string(fileName);
  // The XDG base directory names are case-sensitive, and a relative
  // XDG_CONFIG_HOME is ignored.
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (configHome != nullptr && configHome[0] == '/') {
    files.push_back(configHome + inProgramDirectory);
  } else if (home != nullptr && home[0] != '\0') {
    files.push_back(std::string(home) + "/.config" + inProgramDirectory);
  }
  // A package keeps its configuration in a directory of its own
  // (/etc/tarnwick/), a hand-made one may lie in SYSCONFDIR itself.
  files.push_back(TARNWICK_SYSCONFDIR + inProgramDirectory);
  files.push_back(std::string(TARNWICK_SYSCONFDIR) + "/" + std::string(fileName));
  return files;
}

std::optional<std::string> environmentValue(std::string_view name) {
  // No variable's name holds "=" or a NUL byte; the system's own lookup
  // would take such a name as a shorter one.
  if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string exact(name);
  if (const char* value = std::getenv(exact.c_str())) return std::string(value);
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view variable = *entry;
    std::size_t equals = variable.find('=');
    if (equals == std::string_view::npos) continue;
    if (equalsIgnoringCase(variable.substr(0, equals), name)) return std::string(variable.substr(equals + 1));
  }
  return std::nullopt;
}

void ignoreFileSizeLimitSignal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace platform
