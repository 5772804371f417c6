// Windows has no OS/2 user profile, and the Windows build keeps no run
// record: nothing is ever found, and nothing is written.

#include "platform/platform_rules.h"

namespace platform {

std::optional<std::string> profilePath() { return std::nullopt; }

}  // namespace platform
