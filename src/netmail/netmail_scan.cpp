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

// Reads the whole file of the listed size; counted when it was read, or
// why it was not.
tMessageOutcome readMessage(platform::tFile& file, std::uint64_t listedSize, tMessage& message) {
  // A file shorter than the header is not a message, and nothing in it is
  // ever changed.
  if (listedSize < msgHeaderSize || listedSize > maxMessageSize) return tMessageOutcome::notMessage;
  // A file whose size has changed since the directory was read is being
  // written by someone else; it is left for the next run.
  std::optional<std::uint64_t> openedSize = file.size();
  if (!openedSize || *openedSize != listedSize) return tMessageOutcome::beingWritten;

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

// Puts the bytes of the file from the insertion point back as they were
// read and cuts off whatever a failed stamp left behind them.
void restoreMessage(const std::string& name, const tMessage& message) {
  platform::tFile file;
  if (!file.openNoFollow(name, "r+b")) return;
  const std::size_t from = message.textEnd;
  if (file.seek(from) && file.write(message.bytes.data() + from, message.size - from)) {
    file.truncate(message.size);
  }
  file.close();
}

// Writes the own Via line at the end of the text, followed by a NUL and the
// bytes that stood after the old terminating NUL. Only the bytes from the
// insertion point on are written. False, with the file as it was read,
// when any step fails.
bool stampMessage(platform::tFile& file, const std::string& name, tMessage& message, const std::string& line) {
  const std::size_t insertAt = message.textEnd;
  const std::size_t afterNul = insertAt < message.size ? insertAt + 1 : message.size;
  const char nul = '\0';
  bool written = file.seek(insertAt) && file.write(line) && file.write(&nul, 1) &&
                 file.write(message.bytes.data() + afterNul, message.size - afterNul) && file.flush();
  written = (file.close() == 0) && written;
  if (!written) {
    restoreMessage(name, message);
    return false;
  }

  // The text now ends with the line, so the path read from it ends with
  // this system.
  const std::size_t textEnd = insertAt + line.size();
  if (message.bytes.size() < textEnd + 1) message.bytes.resize(textEnd + 1);
  std::memcpy(message.bytes.data() + insertAt, line.data(), line.size());
  message.bytes[textEnd] = '\0';
  message.textEnd = textEnd;
  return true;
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

tMessageOutcome handleMessage(const platform::tDirEntry& entry, const tScanPatterns& patterns,
                              const tScanSettings& settings, const tArray<tFlagRule>& flagRules, tRouteIndex& index,
                              tScanCounts& counts) {
  platform::tFile file;
  if (!file.openNoFollow(entry.name, settings.addVia ? "r+b" : "rb")) return tMessageOutcome::unopenable;
  tMessage message;
  if (tMessageOutcome read = readMessage(file, entry.size, message); read != tMessageOutcome::counted) return read;
  if (isHighwaterRecord(entry, message)) return tMessageOutcome::highwater;

  if (holdsOwnViaLine(message.text(), patterns.ownVia)) return tMessageOutcome::handledBefore;
  if (settings.addVia) {
    // A message whose stamp could not be written whole is not marked as
    // handled: counting it now would count it again on the next run.
    const std::string line = ownViaLine(viaPrefix(message), settings.ownAddress, viaTimeStamp());
    if (!stampMessage(file, entry.name, message, line)) return tMessageOutcome::stampFailed;
  } else {
    file.close();
  }

  tMsgHeader header;
  tAddress origin;
  if (readMsgFile(entry.name, header, origin, defaultZone) != 0) return tMessageOutcome::headerFailed;
  if (!settings.statisticsPath.empty()) {
    logTransit(settings.statisticsPath, header.dateText(), origin, utcOffsetMinutes(message.text()));
  }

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

tScanCounts scanNetmail(const tScanPatterns& patterns, const tScanSettings& settings, tRouteIndex& index) {
  const tArray<tFlagRule> noRules(32);
  const tArray<tFlagRule>& flagRules = settings.flagRules != nullptr ? *settings.flagRules : noRules;
  tScanCounts counts;
  for (const platform::tDirEntry& entry : platform::findMessageFiles()) {
    ++counts[handleMessage(entry, patterns, settings, flagRules, index, counts)];
  }
  return counts;
}
