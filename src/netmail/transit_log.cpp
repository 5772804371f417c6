#include "netmail/transit_log.h"

#include "netmail/time_stamps.h"

bool tTransitLog::log(std::string_view dateText, tAddress& origin, std::optional<int> offsetMinutes) {
  if (!file_.isOpen() && !file_.open(path_)) return false;
  return file_.append(transitLine(dateText, origin, offsetMinutes));
}
