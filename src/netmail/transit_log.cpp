/*
 * Lines are formatted straight into one growing buffer and leave it in a single append; logging at
 * once is just holding a line and flushing.
 */
#include "netmail/transit_log.h"

#include <algorithm>

#include "netmail/time_stamps.h"
#include "support/format.h"

bool tTransitLog::opened() { return file_.isOpen() || file_.open(path_); }

bool tTransitLog::log(std::string_view dateText, const tAddress& origin, std::optional<int> offsetMinutes) {
  hold(dateText, origin, offsetMinutes);
  return flush();
}

std::size_t tTransitLog::hold(std::string_view dateText, const tAddress& origin, std::optional<int> offsetMinutes) {
  const std::size_t room = transitLineRoom(dateText);
  // At least doubling keeps regrowth rare: with size 300, 250 held and room 100, it becomes 600,
  // not 350.
  if (held_.size() - heldSize_ < room) held_.resize(std::max(2 * held_.size(), heldSize_ + room));
  // Taken only after the resize, which may move the bytes.
  char* const start = held_.data();
  heldSize_ = static_cast<std::size_t>(putTransitLine(start + heldSize_, dateText, origin, offsetMinutes) - start);
  return heldSize_;
}

bool tTransitLog::flush() {
  if (heldSize_ == 0) return true;
  const bool written = opened() && file_.append(std::string_view(held_.data(), heldSize_));
  heldSize_ = 0;
  return written;
}

void reportTransitLogFailure(const std::string& statisticsPath) {
  // Read before anything else, since the formatting below could change it.
  const int error = platform::lastErrorNumber();
  platform::printError(formatText("Can not write statistics log [%s]: %s\n", statisticsPath.c_str(),
                                  platform::errorText(error).c_str()));
}
