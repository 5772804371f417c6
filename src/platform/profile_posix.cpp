// Where the profile lives on POSIX: at $USER_INI when that is set, else at
// ${XDG_STATE_HOME:-$HOME/.local/state}/tarnwick/profile.

#include <cstdlib>

#include "platform/platform_rules.h"

namespace platform {

std::optional<std::string> profilePath() {
  if (const char* explicitPath = std::getenv("USER_INI"); explicitPath != nullptr && *explicitPath != '\0') {
    return std::string(explicitPath);
  }
  std::string stateHome;
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg != '\0') {
    stateHome = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    stateHome = std::string(home) + "/.local/state";
  } else {
    return std::nullopt;
  }
  return stateHome + "/tarnwick/profile";
}

}  // namespace platform
