#include "netmail/transit_log.h"

#include "netmail/time_stamps.h"
#include "support/format.h"

bool tTransitLog::log(std::string_view dateText, tAddress& origin, std::optional<int> offsetMinutes) {
  bool written = file_.isOpen() || file_.open(path_);
  if (written) written = file_.append(transitLine(dateText, origin, offsetMinutes));
  if (!written) {
    const int error = platform::lastErrorNumber();
    platform::printError(
        formatText("Can not write statistics log [%s]: %s\n", path_.c_str(), platform::errorText(error).c_str()));
  }
  return written;
}
