#include "netmail/stamp_record.h"

#include <cstdint>
#include <string>

#include "netmail/time_stamps.h"
#include "support/format.h"

namespace {

// A run stamps about one second of mail a line; a record this long is no
// record a run left.
constexpr std::size_t largestRecord = std::size_t{1} << 20;

void reportRecordFailure(const char* what, const std::string& path) {
  const int error = platform::lastErrorNumber();
  platform::printError(formatText("Can not %s stamp record [%s]: %s\n", what, path.c_str(),
                                  platform::errorText(error).c_str()));
}

}  // namespace

std::string stampRecordPath(const std::string& databasePath) {
  return databasePath.empty() ? std::string() : databasePath + ".stamps";
}

bool tStampRecord::load(std::string path) {
  path_ = std::move(path);
  if (path_.empty()) return true;
  platform::tMessageFile file;
  if (!file.open(path_.c_str(), false)) {
    if (platform::isMissingFileError(platform::lastErrorNumber())) return true;
    reportRecordFailure("read", path_);
    return false;
  }
  exists_ = true;
  // The newest stamps stand at the end: a record too long is read from
  // there, from its first whole line on.
  const std::uint64_t start = file.size() > largestRecord ? file.size() - largestRecord : 0;
  const std::size_t size = static_cast<std::size_t>(file.size() - start);
  std::string bytes(size, '\0');
  if (file.readUpTo(start, bytes.data(), bytes.size()) != size) {
    reportRecordFailure("read", path_);
    return false;
  }
  std::size_t from = 0;
  if (start > 0) {
    platform::printError(formatText("Stamp record [%s] is longer than %u bytes; only its last ones are used\n",
                                    path_.c_str(), static_cast<unsigned>(largestRecord)));
    damaged_ = true;
    from = bytes.find('\n');
    from = from == std::string::npos ? bytes.size() : from + 1;
  }
  // A line a kill cut short named no stamp any message got; the next stamp
  // goes on a line of its own.
  startsLine_ = bytes.empty() || bytes.back() == '\n';
  std::size_t number = 0;
  while (from < bytes.size()) {
    const std::size_t end = bytes.find('\n', from);
    if (end == std::string::npos) break;
    ++number;
    std::string_view line(bytes.data() + from, end - from);
    // Written as text: Windows ends the line with a carriage return too.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (isViaTimeStamp(line)) {
      left_.emplace(line);
    } else {
      platform::printError(formatText("Stamp record [%s] line %u is no stamp; passed over\n", path_.c_str(),
                                      static_cast<unsigned>(number)));
      damaged_ = true;
    }
    from = end + 1;
  }
  return true;
}

bool tStampRecord::note(const std::string& stamp) {
  if (path_.empty() || stamp == lastNoted_) return true;
  const bool opening = !file_.isOpen();
  if (opening) {
    if (!file_.open(path_)) {
      reportRecordFailure("write", path_);
      return false;
    }
    exists_ = true;
  }
  // On the disk before any message carries it, with the file's name when
  // it was just made: a stamp that reached a message and not the record
  // would hide that message's route for good.
  if (!file_.append(startsLine_ ? stamp + "\n" : "\n" + stamp + "\n") || !file_.sync(opening)) {
    reportRecordFailure("write", path_);
    return false;
  }
  startsLine_ = true;
  lastNoted_ = stamp;
  return true;
}

bool tStampRecord::clear() {
  file_.close();
  if (path_.empty() || !exists_) return true;
  if (!platform::removeFile(path_) && !platform::isMissingFileError(platform::lastErrorNumber())) {
    reportRecordFailure("remove", path_);
    return false;
  }
  exists_ = false;
  startsLine_ = true;
  left_.clear();
  lastNoted_.clear();
  return true;
}
