#include "netmail/transit_log.h"

#include "netmail/time_stamps.h"
#include "support/format.h"

bool tTransitLog::log(std::string_view dateText, tAddress& origin) {
  bool written = file_.isOpen() || file_.open(path_);
  if (written) {
    // Unsigned on purpose: a message dated in the future shows as a very
    // long transit instead of a negative one.
    const auto total = static_cast<std::uint32_t>(platform::currentSeconds() - parseMsgDate(dateText));
    const char* originText = origin.format();
    written = file_.append(formatTransitLine(originText != nullptr ? originText : "", dateText, total));
  }
  if (!written) {
    const int error = platform::lastErrorNumber();
    platform::printError(
        formatText("Can not write statistics log [%s]: %s\n", path_.c_str(), platform::errorText(error).c_str()));
  }
  return written;
}
