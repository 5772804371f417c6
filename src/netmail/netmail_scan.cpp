#include "netmail/netmail_scan.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "netmail/byte_buffer.h"
#include "netmail/merge_queue.h"
#include "netmail/msg_reader.h"
#include "netmail/own_via.h"
#include "netmail/read_ahead.h"
#include "netmail/time_stamps.h"
#include "netmail/transit_log.h"
#include "netmail/via_path.h"
#include "platform/platform.h"
#include "support/format.h"
#include "support/shown_bytes.h"
#include "support/text.h"

namespace {

constexpr std::uint16_t defaultZone = 2;

// With NOVIA a directory of hundreds of thousands of messages waits for
// the save; its records must stay small.
static_assert(sizeof(tPendingMessage) <= 32, "pending record grew");

// A tosser writes the terminating NUL last: a message without one that was
// changed this recently is taken as still being written. A tosser may pause
// for seconds in the middle of a message (a slow disk, a busy node); a
// message stamped then would have its stamp written over.
constexpr std::int64_t stillWritingNanoseconds = 60'000'000'000;

bool isStillBeingWritten(const tMessage& message, std::int64_t modifiedNanoseconds) {
  return message.textEnd == message.size &&
         platform::currentNanoseconds() - modifiedNanoseconds < stillWritingNanoseconds;
}

// Puts the bytes of the file from the insertion point back as they were
// read and cuts off whatever a failed stamp left behind them.
bool restoreMessage(platform::tMessageFile& file, std::size_t insertAt, std::string_view tail) {
  return file.writeAt(insertAt, tail.data(), tail.size()) && file.truncate(insertAt + tail.size());
}

// A message's name as the error stream shows it: in full (the scan runs
// inside the directory), and on one line, since whoever may write the
// directory chooses the names, line breaks and terminal escapes included.
std::string shownMessagePath(const char* name) {
  std::string shown;
  appendOnOneLine(shown, platform::fullPath(name).value_or(name));
  return shown;
}

// The same for a stamped message whose file was closed: opened again by
// name, and put back only while it is the one file of that name and as
// long as the stamp left it; otherwise, or when that fails, cron hears.
void restoreStampedMessage(const char* name, std::size_t insertAt, std::string_view tail, std::uint64_t stampedSize) {
  platform::tMessageFile file;
  int error = 0;
  if (!file.open(name, true)) {
    error = platform::lastErrorNumber();
  } else if (file.linkCount() != 1 || file.size() != stampedSize) {
    error = EBUSY;
  } else if (!restoreMessage(file, insertAt, tail)) {
    error = platform::lastErrorNumber();
  }
  if (const int closed = file.close(); error == 0) error = closed;
  if (error == 0) return;
  const std::string path = shownMessagePath(name);
  platform::printError(formatText("Can not undo the stamp of message [%s]: %s\n", path.c_str(),
                                  platform::errorText(error).c_str()));
}

// A message left unstamped by a failed write is new again on the next run,
// but cron must hear why (a full disk, say).
void reportStampFailure(const char* name, int error) {
  const std::string path = shownMessagePath(name);
  platform::printError(
      formatText("Can not stamp message [%s]: %s\n", path.c_str(), platform::errorText(error).c_str()));
}

// Puts the line at the end of the text in memory, as the stamp will put it
// in the file, so that the path read from the text ends with this system.
// The message was read with room for the line and a NUL.
void appendLineInMemory(tMessage& message, std::string_view line) {
  std::memcpy(message.bytes + message.textEnd, line.data(), line.size());
  message.textEnd += line.size();
  message.bytes[message.textEnd] = '\0';
}

// The prefix is decided by the last byte of the text: a text that already
// ends with a line break gets none. An empty text always gets one, so the
// line never stands at the very start of the text, where the path reader
// does not look.
bool needsLineBreak(const tMessage& message) {
  const std::size_t end = message.textEnd;
  return !(end > msgHeaderSize && message.bytes[end - 1] == '\r');
}

// Tossers that keep a highwater mark keep it in 1.msg: a record with no
// text from net 0, node 0, which the tosser rewrites whenever the mark
// moves. It is no netmail; stamping it would only count it again after
// every rewrite.
bool isHighwaterRecord(std::string_view name, const tMessage& message) {
  if (!equalsIgnoringCase(name, "1.msg") || message.textEnd != msgHeaderSize) return false;
  tMsgHeader header;
  std::memcpy(header.bytes.data(), message.bytes, msgHeaderSize);
  return header.origNet() == 0 && header.origNode() == 0;
}

// The own Via line with and without its line break, each with the NUL that
// ends the text, made again only when the clock's stamp changes.
class tOwnLines {
 public:
  explicit tOwnLines(std::string_view ownAddress) : ownAddress_(ownAddress) {}

  // The stamp the next line will carry.
  const std::string& stamp(tViaClock& clock) {
    const std::string& stamp = clock.stamp();
    if (stamp != stamp_) {
      stamp_ = stamp;
      for (const bool lineBreak : {false, true}) {
        std::string& line = lines_[lineBreak];
        line.clear();
        appendOwnViaLine(line, lineBreak ? "\r" : "", ownAddress_, stamp_);
        line.push_back('\0');
      }
    }
    return stamp_;
  }
  // The line of the last stamp asked for.
  std::string_view line(bool withBreak) const { return lines_[withBreak]; }

 private:
  std::string_view ownAddress_;
  std::string stamp_;
  std::string lines_[2];
};

// What the stamps of one directory keep from message to message.
struct tStamper {
  const tScanSettings& settings;
  tViaClock clock;
  tOwnLines lines;
  tTransitLog log;
  // The stamp and the bytes behind it, when there are any, as they go to
  // the file in one write.
  std::string block;
  // Each line's origin, its text's room kept.
  tAddress origin;
  // The messages given a stamp so far, counted from 1.
  std::uint64_t stamped = 0;
  // A log line or the record could not be written.
  bool stopped = false;
};

// What the scan of one directory works with besides the tree.
struct tCollector {
  const tScanPatterns& patterns;
  const tScanSettings& settings;
  const tArray<tFlagRule>& flagRules;
  const tOwnViaFinder ownVia;
  // The own Via line the path is read with, with and without its line
  // break: only its address counts there, so one stamp serves the whole
  // directory.
  const std::string lineAfterBreak;
  const std::string lineWithBreak;
  // The buffer and path each message is read into, and its merge.
  tMergeQueue& merges;
  // The messages, read in the order of the name list.
  tReadAhead& reads;
  // The date fields kept for NOVIA's lines (tCollectedNetmail::dates).
  std::string dates;
  // Each message's origin, its text's room kept: a path with a point line
  // formats it.
  tAddress origin;
  // Of the message just read, for its stamp: its file, still open; the
  // bytes that stood from its text's end on (when more than the NUL); its
  // header's date.
  platform::tMessageFile file;
  std::string tail;
  std::string date;
};

// Whether a message that holds this system's Via line got it from a run
// that never saved its routes; firstOwn is where the line's first opening
// stands.
bool stampedByUnfinishedRun(const tCollector& collector, std::string_view text, std::size_t firstOwn) {
  const tStampRecord* record = collector.settings.stampRecord;
  if (record == nullptr || !record->holdsAny()) return false;
  const std::string_view stamp = collector.ownVia.stampOfOwnLine(text, firstOwn);
  return !stamp.empty() && record->holds(stamp);
}

// Merges what the message read shows; counted, with what its stamp needs
// in pending and the collector, or why the message is not handled this
// run.
tMessageOutcome collectMessage(const char* name, tCollector& collector, tPendingMessage& pending) {
  const tScanSettings& settings = collector.settings;
  tMessageRead read = collector.reads.next(collector.merges.nextBuffer());
  // A message the run had no room to open, no memory to read or the system
  // failed to read is no message it may pass over in silence: the next run
  // handles it, and cron hears why.
  if ((read.outcome == tMessageOutcome::unopenable && platform::isOutOfOpenFilesError(read.error)) ||
      read.outcome == tMessageOutcome::unreadable) {
    reportStampFailure(name, read.error);
    return tMessageOutcome::stampFailed;
  }
  if (read.outcome != tMessageOutcome::counted) return read.outcome;
  tMessage message = read.message;
  const std::int64_t modified = read.modifiedNanoseconds;
  if (isHighwaterRecord(name, message)) return tMessageOutcome::highwater;
  // The kludges the read looks for, this system's Via line among them,
  // found in one walk over the text.
  tKludgePlaces kludges = findKludgePlaces(message.text(), collector.ownVia.opening());
  bool again = false;
  if (collector.ownVia.holdsOwnViaLine(message.text(), kludges.ownVia)) {
    // Its line is in the text already, as it was when it was merged.
    if (!stampedByUnfinishedRun(collector, message.text(), kludges.ownVia)) return tMessageOutcome::handledBefore;
    again = true;
  } else if (isStillBeingWritten(message, modified)) {
    return tMessageOutcome::beingWritten;
  }

  pending.size = static_cast<std::uint32_t>(message.size);
  pending.modifiedNanoseconds = modified;
  pending.insertAt = static_cast<std::uint32_t>(message.textEnd);
  pending.needsLineBreak = needsLineBreak(message);
  if (!again && !settings.statisticsPath.empty() && kludges.utcOffset != tKludgePlaces::none) {
    if (std::optional<int> offset = utcOffsetOfKludge(message.text().substr(kludges.utcOffset))) {
      pending.utcOffsetMinutes = static_cast<std::int16_t>(*offset);
    }
  }
  if (settings.addVia && !again) {
    // What stood behind the text goes back behind the stamp; the line in
    // memory takes its place.
    const std::size_t tailSize = message.size - message.textEnd;
    if (tailSize > 1) collector.tail.assign(message.bytes + message.textEnd, tailSize);
    const std::size_t lineAt = message.textEnd - msgHeaderSize + (pending.needsLineBreak ? 1 : 0);
    appendLineInMemory(message, pending.needsLineBreak ? collector.lineWithBreak : collector.lineAfterBreak);
    // The own line follows a line break: it is the first Via line of a
    // text that had none. It adds no other kludge.
    if (kludges.viaLine == tKludgePlaces::none) kludges.viaLine = lineAt;
  }

  tMsgHeader header;
  std::memcpy(header.bytes.data(), message.bytes, msgHeaderSize);
  if (!again && !settings.statisticsPath.empty()) {
    const std::string_view date = header.dateText();
    if (settings.addVia) {
      collector.date.assign(date);
    } else {
      collector.dates.append(date).append(msgDateSize - date.size(), '\0');
    }
  }
  tAddress& origin = collector.origin;
  originOfKludges(header, message.text(), kludges, defaultZone, origin);
  pending.originZone = origin.zone;
  pending.originNet = origin.net;
  pending.originNode = origin.node;
  pending.originPoint = origin.point;

  extractRoutePathBeforeNul(message.text(), kludges.viaLine, origin, collector.flagRules, collector.merges.nextPath());
  collector.merges.push();
  if (again) return tMessageOutcome::mergedAgain;
  // Only a stamp needs the file again; NOVIA's lines wait for the save.
  if (settings.addVia) collector.file = std::move(read.file);
  return tMessageOutcome::counted;
}

// Lines written without stamps go out in blocks of about this size.
constexpr std::size_t heldLogBytes = 64u << 10;

// Into an address kept from line to line, whose text keeps its room.
void loadOrigin(const tPendingMessage& pending, tAddress& origin) {
  origin.zone = pending.originZone;
  origin.net = pending.originNet;
  origin.node = pending.originNode;
  origin.point = pending.originPoint;
}

std::optional<int> utcOffsetOf(const tPendingMessage& pending) {
  if (pending.utcOffsetMinutes == noUtcOffset) return std::nullopt;
  return pending.utcOffsetMinutes;
}

// Stamps the message just read through its file, still open since the
// read, and then gives it its statistics line. Counted when stamped and
// logged, otherwise why not; a message left unstamped is as it was read.
// tail: the bytes from the insertion point on when more than the NUL.
tMessageOutcome stampMessage(const tPendingMessage& pending, const char* name, std::string_view dateText,
                             std::string_view tail, platform::tMessageFile& file, tStamper& stamper) {
  const tScanSettings& settings = stamper.settings;
  const std::size_t insertAt = pending.insertAt;
  // A stamp of a new second is on the disk in the record before any
  // message carries it; that wait lies before the last look at the file.
  const std::string& stamp = stamper.lines.stamp(stamper.clock);
  if (settings.stampRecord != nullptr && !settings.stampRecord->note(stamp)) {
    stamper.stopped = true;
    return tMessageOutcome::leftForNextRun;
  }
  if (settings.beforeStamp != nullptr) settings.beforeStamp(name);
  // What the read saw must still be what the name holds: the status is
  // taken again from the open file. A file the reader could not keep open
  // (the process had no room for more) is opened again by name.
  if (file.isOpen() ? !file.refreshStatus() || file.linkCount() == 0 : !file.open(name, true)) {
    // A message removed or replaced since its read is no longer there to
    // stamp; one the run had no room to open is a failure cron must hear,
    // as at the read.
    const int error = platform::lastErrorNumber();
    if (!file.isOpen() && platform::isOutOfOpenFilesError(error)) {
      reportStampFailure(name, error);
      return tMessageOutcome::stampFailed;
    }
    return tMessageOutcome::unopenable;
  }
  if (file.linkCount() > 1) return tMessageOutcome::hardLinked;
  // Someone wrote the message since its read: what was merged may not be
  // what it says now. It is left for the next run.
  if (file.size() != pending.size || file.modifiedNanoseconds() != pending.modifiedNanoseconds) {
    return tMessageOutcome::changedSinceRead;
  }
  if (tail.empty()) tail = std::string_view("\0", pending.size - insertAt);
  // The line, a NUL and the bytes that stood after the old terminating
  // NUL, in one write. A message whose stamp could not be written whole
  // is put back as it was, through the file that was read; the next run
  // merges and stamps it again.
  std::string_view block = stamper.lines.line(pending.needsLineBreak);
  if (tail.size() > 1) block = stamper.block.assign(block).append(tail.substr(1));
  int error = file.writeAt(insertAt, block.data(), block.size()) ? 0 : platform::lastErrorNumber();
  if (error != 0) restoreMessage(file, insertAt, tail);
  if (const int closed = file.close(); error == 0) error = closed;
  if (error != 0) {
    reportStampFailure(name, error);
    return tMessageOutcome::stampFailed;
  }
  platform::testPoint("stamped", ++stamper.stamped);

  if (settings.statisticsPath.empty()) return tMessageOutcome::counted;
  loadOrigin(pending, stamper.origin);
  if (!stamper.log.log(dateText, stamper.origin, utcOffsetOf(pending))) {
    reportTransitLogFailure(settings.statisticsPath);
    // Stamped without its line, the message would never be counted.
    restoreStampedMessage(name, insertAt, tail, insertAt + block.size());
    stamper.stopped = true;
    return tMessageOutcome::leftForNextRun;
  }
  return tMessageOutcome::counted;
}

}  // namespace

tCollectedNetmail collectNetmail(const tScanPatterns& patterns, const tScanSettings& settings, tRouteIndex& index,
                                 bool stamping) {
  const tArray<tFlagRule> noRules(32);
  const std::string stamp = viaTimeStamp();
  std::string lineAfterBreak = ownViaLine("", settings.ownAddress, stamp);
  std::string lineWithBreak = ownViaLine("\r", settings.ownAddress, stamp);
  tCollectedNetmail collected;
  collected.names = platform::listMessageFiles(collected.listError);
  index.expectNewNodes(collected.names.size());
  // Room for the own line and its NUL: ADDR, and so the line, may be of any
  // length. Each file to stamp stays open from its read to its stamp, a
  // few dozen at a time where a reader thread reads ahead.
  tBufferPool pool;
  tReadAhead reads(collected.names, settings.addVia ? lineWithBreak.size() + 1 : 0, pool, tReadAhead::tMode::ahead,
                   settings.addVia && stamping);
  tMergeQueue merges(index, settings.today, &pool);
  tCollector collector{patterns,
                       settings,
                       settings.flagRules != nullptr ? *settings.flagRules : noRules,
                       tOwnViaFinder(settings.ownAddress, patterns.ownVia),
                       std::move(lineAfterBreak),
                       std::move(lineWithBreak),
                       merges,
                       reads,
                       {},
                       {},
                       {},
                       {},
                       {}};
  tStamper stamper{settings, tViaClock(), tOwnLines(settings.ownAddress), tTransitLog(settings.statisticsPath),
                   {}, {}, 0, !stamping};
  // Only NOVIA's lines wait for the save. Reserved whole, as the records
  // are: growing by doubling would hold the old and the new block at once.
  if (!settings.addVia) {
    collected.pending.reserve(collected.names.size());
    if (!settings.statisticsPath.empty()) collector.dates.reserve(collected.names.size() * msgDateSize);
  }
  for (std::size_t i = 0; i < collected.names.size(); ++i) {
    tPendingMessage pending;
    pending.nameIndex = static_cast<std::uint32_t>(i);
    const char* name = collected.names.name(i);
    tMessageOutcome outcome = collectMessage(name, collector, pending);
    if (outcome == tMessageOutcome::counted) {
      if (!settings.addVia) {
        collected.pending.push_back(pending);
      } else if (stamper.stopped) {
        outcome = tMessageOutcome::leftForNextRun;
      } else {
        outcome = stampMessage(pending, name, collector.date, collector.tail, collector.file, stamper);
      }
      collector.file.close();
      collector.tail.clear();
    }
    ++collected.counts[outcome];
    merges.nextBuffer().trim();
  }
  merges.drain();
  collected.counts.routesAdded += merges.counts().added;
  collected.counts.routesRefreshed += merges.counts().refreshed;
  collected.stampsStopped = stamping && stamper.stopped;
  collected.pending.shrink_to_fit();
  collector.dates.shrink_to_fit();
  collected.dates = std::move(collector.dates);
  return collected;
}

// With NOVIA no message is marked, so every run logs every message again:
// a line lost to an interruption costs nothing the next run does not write
// anyway. The lines are held back and written in blocks, each in one write,
// and a block that cannot be written leaves no part of itself behind.
bool logUnstampedNetmail(const tCollectedNetmail& collected, const tScanSettings& settings, tScanCounts& counts) {
  const std::vector<tPendingMessage>& pending = collected.pending;
  if (settings.statisticsPath.empty()) return true;
  tTransitLog log(settings.statisticsPath);
  std::size_t firstHeld = 0;
  tAddress origin;
  for (std::size_t i = 0; i < pending.size(); ++i) {
    platform::testPoint("stamped", i + 1);
    loadOrigin(pending[i], origin);
    if (log.hold(collected.dateText(i), origin, utcOffsetOf(pending[i])) < heldLogBytes &&
        i + 1 < pending.size()) {
      continue;
    }
    if (!log.flush()) {
      reportTransitLogFailure(settings.statisticsPath);
      counts.recount(tMessageOutcome::leftForNextRun, static_cast<std::int64_t>(pending.size() - firstHeld));
      return false;
    }
    firstHeld = i + 1;
  }
  return true;
}

tScanCounts scanNetmail(const tScanPatterns& patterns, const tScanSettings& settings, tRouteIndex& index) {
  tCollectedNetmail collected = collectNetmail(patterns, settings, index);
  if (!settings.addVia) logUnstampedNetmail(collected, settings, collected.counts);
  return collected.counts;
}
