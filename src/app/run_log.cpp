#include "app/run_log.h"

#include "support/format.h"
#include "support/version.h"

namespace {

// Why a message was passed over, in the order of tMessageOutcome.
constexpr std::string_view outcomeNames[messageOutcomeCount] = {
    "new",
    "handled before",
    "could not be opened",
    "not a message",
    "being written",
    "could not be read",
    "highwater record",
    "could not be stamped",
    "changed since it was read",
    "left for the next run",
    "hard-linked",
    "merged again",
};

long long wide(std::int64_t value) { return static_cast<long long>(value); }

}  // namespace

tRunLog::tRunLog() : startMilliseconds_(platform::steadyMilliseconds()) {}

std::string tRunLog::linePrefix() const {
  platform::tCalendarTime now = platform::localNow();
  return formatText("%04d-%02d-%02d %02d:%02d:%02d tarnwick[%ld] ", now.year, now.month, now.day, now.hour,
                    now.minute, now.second, platform::processId());
}

void tRunLog::write(std::string_view event) {
  if (!file_.isOpen() || writeFailed_) return;
  std::string line = linePrefix();
  line.append(event).push_back('\n');
  // Flushed at once: the lines so far survive whatever ends the run.
  if (!file_.write(line) || !file_.flush()) reportWriteFailure(platform::lastErrorNumber());
}

void tRunLog::reportWriteFailure(int error) {
  // Said once, and not to the log itself, which hears every error message.
  writeFailed_ = true;
  platform::printError(formatText("Can not write log file %s: %s\n", path_.c_str(), platform::errorText(error).c_str()));
}

void tRunLog::heard(std::string_view text) {
  // One log line per line of the message.
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty()) continue;
    if (deciding_) {
      early_.push_back(linePrefix().append(line).append("\n"));
    } else {
      write(line);
    }
  }
}

void tRunLog::open(const std::string& path, std::string_view configPath) {
  std::vector<std::string> early = std::move(early_);
  early_.clear();
  deciding_ = false;
  if (path.empty()) return;
  // Often in a directory others can write (a spool, /tmp): a link planted
  // there must not let the run append to another file.
  if (!file_.openNoFollow(path, "at")) {
    int error = platform::lastErrorNumber();
    platform::printError(formatText("Can not open log file %s: %s [%d]\n", path.c_str(),
                                    platform::errorText(error).c_str(), error));
    // The run goes on without its log, but cron must hear that the log
    // got none of its lines.
    writeFailed_ = true;
    return;
  }
  path_ = path;
  write(formatText("start, version %s, configuration %s", programVersion, std::string(configPath).c_str()));
  if (writeFailed_) return;
  bool written = true;
  for (const std::string& line : early) written = written && file_.write(line);
  if (!written || !file_.flush()) reportWriteFailure(platform::lastErrorNumber());
}

void tRunLog::directoryScanned(std::string_view directory, const tScanCounts& counts) {
  std::int64_t passedOver = 0;
  std::string reasons;
  for (std::size_t i = 0; i < messageOutcomeCount; ++i) {
    const auto outcome = static_cast<tMessageOutcome>(i);
    if (outcome == tMessageOutcome::counted || outcome == tMessageOutcome::handledBefore ||
        outcome == tMessageOutcome::mergedAgain || counts.messages[i] == 0) {
      continue;
    }
    passedOver += counts.messages[i];
    reasons += formatText("%s%lld %s", reasons.empty() ? " (" : ", ", wide(counts.messages[i]), outcomeNames[i].data());
  }
  if (!reasons.empty()) reasons += ")";
  // Stamped by a run that never saved, and so merged once more.
  if (const std::int64_t again = counts[tMessageOutcome::mergedAgain]; again > 0) {
    reasons += formatText(", %lld %s", wide(again),
                          outcomeNames[static_cast<std::size_t>(tMessageOutcome::mergedAgain)].data());
  }
  write(formatText("netmail [%s]: %lld new, %lld handled before, %lld passed over%s", std::string(directory).c_str(),
                   wide(counts[tMessageOutcome::counted]), wide(counts[tMessageOutcome::handledBefore]),
                   wide(passedOver), reasons.c_str()));
}

void tRunLog::routesKept(std::int64_t added, std::int64_t refreshed, const tExpiryCounts& expiry) {
  write(formatText("routes: %lld added, %lld refreshed, %lld expired, %lld flag marks expired", wide(added),
                   wide(refreshed), wide(expiry.nodesRemoved), wide(expiry.marksRemoved)));
}

void tRunLog::databaseSaved(const std::string& path, const tRouteNode& root) {
  databaseSaved_ = true;
  if (!file_.isOpen()) return;
  platform::tFile saved;
  std::uint64_t bytes = 0;
  if (saved.open(path, "rb")) bytes = saved.size().value_or(0);
  write(formatText("database [%s] saved: %lld nodes, %llu bytes", path.c_str(), wide(countRouteNodes(root)),
                   static_cast<unsigned long long>(bytes)));
}

void tRunLog::finish(int status) {
  if (!databaseSaved_) write("database not saved");
  const std::int64_t elapsed = platform::steadyMilliseconds() - startMilliseconds_;
  write(formatText("end, status %d, %lld.%03lld s", status, wide(elapsed / 1000), wide(elapsed % 1000)));
  const bool wasWritable = file_.isOpen() && !writeFailed_;
  if (const int error = file_.close(); error != 0 && wasWritable) reportWriteFailure(error);
}
