#include "netmail/transit_log.h"

#include "netmail/time_stamps.h"
#include "support/format.h"

bool tTransitLog::log(std::string_view dateText, tAddress& origin, std::optional<int> offsetMinutes) {
  if (!file_.isOpen() && !file_.open(path_)) return false;
  return file_.append(transitLine(dateText, origin, offsetMinutes));
}

void reportTransitLogFailure(const std::string& statisticsPath) {
  const int error = platform::lastErrorNumber();
  platform::printError(formatText("Can not write statistics log [%s]: %s\n", statisticsPath.c_str(),
                                  platform::errorText(error).c_str()));
}
