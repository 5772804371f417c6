#include "netmail/netmail_scan.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "netmail/msg_reader.h"
#include "netmail/time_stamps.h"
#include "netmail/via_path.h"
#include "platform/platform.h"
#include "support/text.h"
#include "support/version.h"

namespace {

// Room behind the file's bytes for the own Via line, whose longest form
// stays well below this.
constexpr std::size_t bufferSpare = 300;
constexpr std::uint16_t defaultZone = 2;
// Larger files are no netmail a tosser writes; reading one whole could
// exhaust the memory of the machine.
constexpr std::uint64_t maxMessageSize = 64u << 20;

// One message file read whole: its bytes, a NUL after them and spare room.
// The text runs from the end of the header to textEnd, the first NUL at or
// after the header, or the end of the file when there is none.
struct tMessage {
  std::vector<char> bytes;
  std::size_t size = 0;
  std::size_t textEnd = 0;

  std::string_view text() const { return {bytes.data() + msgHeaderSize, textEnd - msgHeaderSize}; }
};

// A directory of hundreds of thousands of messages waits between the two
// phases; its records must stay small.
static_assert(sizeof(tPendingMessage) <= 64, "pending record grew");

// A tosser writes the terminating NUL last: a message without one that was
// changed this recently is taken as still being written.
constexpr std::int64_t stillWritingNanoseconds = 2'000'000'000;

// Reads the whole file as the directory listed it; counted when it was
// read, or why it was not.
tMessageOutcome readMessage(platform::tFile& file, std::uint64_t listedSize, const platform::tFileStamp& seen,
                 tMessage& message) {
  // A file shorter than the header is not a message, and nothing in it is
  // ever changed.
  if (listedSize < msgHeaderSize || listedSize > maxMessageSize) return tMessageOutcome::notMessage;
  // A file whose size has changed since the directory was read is being
  // written by someone else; it is left for the next run.
  if (seen.size != listedSize) return tMessageOutcome::beingWritten;

  const std::size_t size = static_cast<std::size_t>(listedSize);
  try {
    message.bytes.assign(size + bufferSpare, '\0');
  } catch (const std::bad_alloc&) {
    return tMessageOutcome::unreadable;
  } catch (const std::length_error&) {
    return tMessageOutcome::unreadable;
  }
  if (!file.readExact(message.bytes.data(), size)) return tMessageOutcome::unreadable;
  message.size = size;
  const char* start = message.bytes.data();
  const void* nul = std::memchr(start + msgHeaderSize, '\0', size - msgHeaderSize);
  message.textEnd = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - start) : size;
  return tMessageOutcome::counted;
}

bool isStillBeingWritten(const tMessage& message, const platform::tFileStamp& seen) {
  return message.textEnd == message.size &&
         platform::currentNanoseconds() - seen.modifiedNanoseconds < stillWritingNanoseconds;
}

// The bytes of a message from the insertion point to its end, as the read
// phase saw them: what a stamp rewrites and what undoing it puts back.
struct tMessageTail {
  std::size_t insertAt = 0;
  std::size_t size = 0;
  std::vector<char> bytes;
};

// Puts the bytes of the file from the insertion point back as they were
// read and cuts off whatever a failed stamp left behind them.
void restoreMessage(const std::string& name, const tMessageTail& tail) {
  platform::tFile file;
  if (!file.openNoFollow(name, "r+b")) return;
  if (file.seek(tail.insertAt) && file.write(tail.bytes.data(), tail.bytes.size())) file.truncate(tail.size);
  file.close();
}

// Writes the own Via line at the insertion point, followed by a NUL and the
// bytes that stood after the old terminating NUL. Only the bytes from the
// insertion point on are written. False, with the file as it was read,
// when any step fails.
bool stampMessage(platform::tFile& file, const std::string& name, const tMessageTail& tail,
                  const std::string& line) {
  const std::size_t afterNul = tail.bytes.empty() ? 0 : 1;
  const char nul = '\0';
  bool written = file.seek(tail.insertAt) && file.write(line) && file.write(&nul, 1) &&
                 file.write(tail.bytes.data() + afterNul, tail.bytes.size() - afterNul) && file.flush();
  written = (file.close() == 0) && written;
  if (!written) {
    restoreMessage(name, tail);
    return false;
  }
  return true;
}

// Puts the line at the end of the text in memory, as the stamp will put it
// in the file, so that the path read from the text ends with this system.
void appendLineInMemory(tMessage& message, const std::string& line) {
  const std::size_t insertAt = message.textEnd;
  const std::size_t textEnd = insertAt + line.size();
  if (message.bytes.size() < textEnd + 1) message.bytes.resize(textEnd + 1);
  std::memcpy(message.bytes.data() + insertAt, line.data(), line.size());
  message.bytes[textEnd] = '\0';
  message.textEnd = textEnd;
}

// The prefix is decided by the last byte of the text: a text that already
// ends with a line break gets none. An empty text always gets one, so the
// line never stands at the very start of the text, where the path reader
// does not look.
std::string_view viaPrefix(const tMessage& message) {
  const std::size_t end = message.textEnd;
  return (end > msgHeaderSize && message.bytes[end - 1] == '\r') ? std::string_view() : std::string_view("\r");
}

// Whether the text holds this system's Via line. The line lies within one
// line of the text, since no part of it holds a carriage return, and ends
// with " Tarnwick". So each line is searched only when it holds "\x01Via "
// before a " Tarnwick", and only up to the end of its last " Tarnwick":
// that finds what a search of the whole text finds, and a long crafted
// line cannot drive the search into time that grows with its square.
bool holdsOwnViaLine(std::string_view text, const tRegExp& ownVia) {
  constexpr std::string_view opening = "\x01Via ";
  constexpr std::string_view closing = " Tarnwick";
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\r', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    std::size_t last = line.rfind(closing);
    if (last != std::string_view::npos && line.find(opening) < last &&
        ownVia.search(line.substr(0, last + closing.size())) >= 0) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// Tossers that keep a highwater mark keep it in 1.msg: a record with no
// text from net 0, node 0, which the tosser rewrites whenever the mark
// moves. It is no netmail; stamping it would only count it again after
// every rewrite.
bool isHighwaterRecord(const platform::tDirEntry& entry, const tMessage& message) {
  if (!equalsIgnoringCase(entry.name, "1.msg") || message.textEnd != msgHeaderSize) return false;
  tMsgHeader header;
  std::memcpy(header.bytes.data(), message.bytes.data(), msgHeaderSize);
  return header.origNet() == 0 && header.origNode() == 0;
}

// Reads one message and merges what it shows; counted, with the record
// for its stamp in pending, or why the message is not handled this run.
tMessageOutcome collectMessage(const platform::tDirEntry& entry, const tScanPatterns& patterns,
                               const tScanSettings& settings, const tArray<tFlagRule>& flagRules,
                               tRouteIndex& index, tPendingMessage& pending, tScanCounts& counts) {
  // Opened for writing even without stamping: a message this system may
  // not change is not one it reads.
  platform::tFile file;
  if (!file.openNoFollow(entry.name, "r+b")) return tMessageOutcome::unopenable;
  std::optional<platform::tFileStamp> seen = file.stamp();
  if (!seen) return tMessageOutcome::unreadable;
  tMessage message;
  if (tMessageOutcome read = readMessage(file, entry.size, *seen, message); read != tMessageOutcome::counted) {
    return read;
  }
  file.close();
  if (isHighwaterRecord(entry, message)) return tMessageOutcome::highwater;
  if (holdsOwnViaLine(message.text(), patterns.ownVia)) return tMessageOutcome::handledBefore;
  if (isStillBeingWritten(message, *seen)) return tMessageOutcome::beingWritten;

  pending.name = entry.name;
  pending.size = seen->size;
  pending.modifiedNanoseconds = seen->modifiedNanoseconds;
  pending.insertAt = static_cast<std::uint32_t>(message.textEnd);
  pending.needsLineBreak = !viaPrefix(message).empty();
  if (!settings.statisticsPath.empty()) {
    if (std::optional<int> offset = utcOffsetMinutes(message.text())) {
      pending.utcOffsetMinutes = static_cast<std::int16_t>(*offset);
    }
  }
  if (settings.addVia) {
    appendLineInMemory(message, ownViaLine(viaPrefix(message), settings.ownAddress, viaTimeStamp()));
  }

  tMsgHeader header;
  std::memcpy(header.bytes.data(), message.bytes.data(), msgHeaderSize);
  tAddress origin;
  originOfMessage(header, message.text().substr(0, msgTextLimit), defaultZone, origin);
  pending.originZone = origin.zone;
  pending.originNet = origin.net;
  pending.originNode = origin.node;
  pending.originPoint = origin.point;

  tArray<char> path(32);
  tArray<tFlagHit> hits(32);
  extractRoutePath(message.text(), origin, patterns.nodeAddr, patterns.pointAddr, patterns.domainAddr, flagRules,
                   path, hits);
  const tMergeCounts merged = mergeRoutePath(path, index, settings.today);
  counts.routesAdded += merged.added;
  counts.routesRefreshed += merged.refreshed;
  if (hits.count() > 0) applyFlagHits(hits, index, settings.today);
  return tMessageOutcome::counted;
}

// ordinal: the message's place among the pending ones, counted from 1.
// Counted when stamped and logged, otherwise why not.
tMessageOutcome stampPending(const tPendingMessage& pending, const tScanSettings& settings, std::uint64_t ordinal) {
  platform::tFile file;
  if (!file.openNoFollow(pending.name, settings.addVia ? "r+b" : "rb")) return tMessageOutcome::unopenable;
  // Someone wrote the message after the read phase: what was merged may not
  // be what it says now. It is left for the next run.
  std::optional<platform::tFileStamp> now = file.stamp();
  if (!now || now->size != pending.size || now->modifiedNanoseconds != pending.modifiedNanoseconds) {
    return tMessageOutcome::changedSinceRead;
  }
  tMsgHeader header;
  if (!file.readExact(header.bytes.data(), header.bytes.size())) return tMessageOutcome::changedSinceRead;

  tMessageTail tail;
  if (settings.addVia) {
    tail.insertAt = pending.insertAt;
    tail.size = static_cast<std::size_t>(pending.size);
    try {
      tail.bytes.resize(tail.size - tail.insertAt);
    } catch (const std::bad_alloc&) {
      return tMessageOutcome::unreadable;
    }
    if (!file.seek(tail.insertAt) || !file.readExact(tail.bytes.data(), tail.bytes.size())) {
      return tMessageOutcome::unreadable;
    }
    // A message whose stamp could not be written whole is not marked as
    // handled; the next run merges and stamps it again.
    const std::string line =
        ownViaLine(pending.needsLineBreak ? "\r" : "", settings.ownAddress, viaTimeStamp());
    if (!stampMessage(file, pending.name, tail, line)) return tMessageOutcome::stampFailed;
  }
  file.close();
  platform::testPoint("stamped", ordinal);

  if (settings.statisticsPath.empty()) return tMessageOutcome::counted;
  tAddress origin;
  origin.zone = pending.originZone;
  origin.net = pending.originNet;
  origin.node = pending.originNode;
  origin.point = pending.originPoint;
  const std::optional<int> offset =
      pending.utcOffsetMinutes != noUtcOffset ? std::optional<int>(pending.utcOffsetMinutes) : std::nullopt;
  if (!logTransit(settings.statisticsPath, header.dateText(), origin, offset)) {
    // Stamped without its line, the message would never be counted.
    if (settings.addVia) restoreMessage(pending.name, tail);
    return tMessageOutcome::leftForNextRun;
  }
  return tMessageOutcome::counted;
}

}  // namespace

std::string ownViaPattern(std::string_view ownAddress) {
  return std::string("\x01Via ").append(ownAddress).append(" [^\r]+ Tarnwick");
}

std::string ownViaLine(std::string_view prefix, std::string_view ownAddress, std::string_view timeStamp) {
  std::string line;
  line.reserve(prefix.size() + ownAddress.size() + timeStamp.size() + 32);
  line.append(prefix).append("\x01Via ").append(ownAddress).append(" ").append(timeStamp);
  line.append(" Tarnwick ").append(programVersion).append("\r");
  return line;
}

tCollectedNetmail collectNetmail(const tScanPatterns& patterns, const tScanSettings& settings, tRouteIndex& index) {
  const tArray<tFlagRule> noRules(32);
  const tArray<tFlagRule>& flagRules = settings.flagRules != nullptr ? *settings.flagRules : noRules;
  tCollectedNetmail collected;
  for (const platform::tDirEntry& entry : platform::findMessageFiles()) {
    tPendingMessage pending;
    const tMessageOutcome outcome =
        collectMessage(entry, patterns, settings, flagRules, index, pending, collected.counts);
    ++collected.counts[outcome];
    if (outcome == tMessageOutcome::counted) {
      collected.pending.push_back(std::move(pending));
      platform::testPoint("merged", collected.pending.size());
    }
  }
  return collected;
}

bool stampNetmail(const std::vector<tPendingMessage>& pending, const tScanSettings& settings, tScanCounts& counts) {
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const tMessageOutcome outcome = stampPending(pending[i], settings, i + 1);
    if (outcome == tMessageOutcome::counted) continue;
    counts.recount(outcome);
    if (outcome == tMessageOutcome::leftForNextRun) {
      counts.recount(tMessageOutcome::leftForNextRun, static_cast<std::int64_t>(pending.size() - i - 1));
      return false;
    }
  }
  return true;
}

tScanCounts scanNetmail(const tScanPatterns& patterns, const tScanSettings& settings, tRouteIndex& index) {
  tCollectedNetmail collected = collectNetmail(patterns, settings, index);
  stampNetmail(collected.pending, settings, collected.counts);
  return collected.counts;
}
