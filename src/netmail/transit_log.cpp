#include "netmail/transit_log.h"

#include "netmail/time_stamps.h"
#include "support/format.h"

bool tTransitLog::opened() { return file_.isOpen() || file_.open(path_); }

bool tTransitLog::log(std::string_view dateText, tAddress& origin, std::optional<int> offsetMinutes) {
  line_.clear();
  appendTransitLine(line_, dateText, origin, offsetMinutes);
  return opened() && file_.append(line_);
}

std::size_t tTransitLog::hold(std::string_view dateText, tAddress& origin, std::optional<int> offsetMinutes) {
  appendTransitLine(held_, dateText, origin, offsetMinutes);
  return held_.size();
}

bool tTransitLog::flush() {
  if (held_.empty()) return true;
  const bool written = opened() && file_.append(held_);
  held_.clear();
  return written;
}

void reportTransitLogFailure(const std::string& statisticsPath) {
  const int error = platform::lastErrorNumber();
  platform::printError(formatText("Can not write statistics log [%s]: %s\n", statisticsPath.c_str(),
                                  platform::errorText(error).c_str()));
}
