// The test seam of named points in a run, the same on every system; only
// how the process ends at once and how it pauses is each platform's.

#include <cstdlib>
#include <string>

#include "platform/process.h"
#include "platform/test_point.h"
#include "platform/platform_rules.h"

namespace platform {

void testPoint(std::string_view name, std::uint64_t occurrence) {
  // Read once: the fault tests set it for the whole process, and the scan
  // passes two points for every message.
  static const std::optional<std::string> setting = environmentValue("TARNWICK_TEST_POINT");
  if (!setting) return;
  std::string_view text = *setting;
  if (text.size() <= name.size() || text.substr(0, name.size()) != name || text[name.size()] != ':') return;
  text.remove_prefix(name.size() + 1);
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return;
  if (std::string(text.substr(0, colon)) != std::to_string(occurrence)) return;
  std::string action(text.substr(colon + 1));
  if (action == "kill") {
    endProcessAtOnce();
  } else {
    pauseMilliseconds(std::strtol(action.c_str(), nullptr, 10));
  }
}

}  // namespace platform
