#include "netmail/netmail_scan.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "netmail/msg_reader.h"
#include "netmail/own_via.h"
#include "netmail/time_stamps.h"
#include "netmail/transit_log.h"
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

// A buffer grown past this for one large message is given back after it.
constexpr std::size_t keptBufferSize = 1u << 20;

// The bytes of one message at a time, kept from message to message: it
// grows to the largest message and is never cleared, only overwritten.
class tByteBuffer {
 public:
  // Room for at least size bytes; null when there is no memory for them.
  char* reserve(std::size_t size) {
    if (size > capacity_) {
      data_.reset();
      capacity_ = 0;
      try {
        data_ = std::make_unique_for_overwrite<char[]>(size);
      } catch (const std::bad_alloc&) {
        return nullptr;
      }
      capacity_ = size;
    }
    return data_.get();
  }
  void trim() {
    if (capacity_ > keptBufferSize) {
      data_.reset();
      capacity_ = 0;
    }
  }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
};

// One message file read whole: its bytes, then at least bufferSpare bytes of
// room. The text runs from the end of the header to textEnd, the first NUL
// at or after the header, or the end of the file when there is none.
struct tMessage {
  char* bytes = nullptr;
  std::size_t size = 0;
  std::size_t textEnd = 0;

  std::string_view text() const { return {bytes + msgHeaderSize, textEnd - msgHeaderSize}; }
};

// Reads the whole file in one read; counted when it was read, or why it
// was not.
tMessageOutcome readMessage(platform::tMessageFile& file, tByteBuffer& buffer, tMessage& message) {
  // A file shorter than the header is not a message, and nothing in it is
  // ever changed.
  if (file.size() < msgHeaderSize || file.size() > maxMessageSize) return tMessageOutcome::notMessage;
  const std::size_t size = static_cast<std::size_t>(file.size());
  char* bytes = buffer.reserve(size + bufferSpare);
  if (bytes == nullptr) return tMessageOutcome::unreadable;
  // One byte more than the file had when it was opened: a file that grew or
  // shrank since is being written by someone else and is left for the next
  // run.
  if (file.readUpTo(0, bytes, size + 1) != size) return tMessageOutcome::beingWritten;
  message.bytes = bytes;
  message.size = size;
  const void* nul = std::memchr(bytes + msgHeaderSize, '\0', size - msgHeaderSize);
  message.textEnd = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes) : size;
  return tMessageOutcome::counted;
}

// Puts the bytes of the file from the insertion point back as they were
// read and cuts off whatever a failed stamp left behind them.
void restoreMessage(const char* name, const tMessage& message) {
  platform::tMessageFile file;
  if (!file.open(name, true)) return;
  const std::size_t from = message.textEnd;
  if (file.writeAt(from, message.bytes + from, message.size - from)) file.truncate(message.size);
  file.close();
}

// Writes, in one write, the own Via line at the end of the text, followed
// by a NUL and the bytes that stood after the old terminating NUL; only
// the bytes from the insertion point on are written. False, with the file
// as it was read, when any step fails.
bool stampMessage(platform::tMessageFile& file, const char* name, tMessage& message, const std::string& line,
                  std::string& block) {
  const std::size_t insertAt = message.textEnd;
  const std::size_t afterNul = insertAt < message.size ? insertAt + 1 : message.size;
  block.assign(line);
  block.push_back('\0');
  block.append(message.bytes + afterNul, message.size - afterNul);
  bool written = file.writeAt(insertAt, block.data(), block.size());
  written = (file.close() == 0) && written;
  if (!written) {
    restoreMessage(name, message);
    return false;
  }

  // The text now ends with the line, so the path read from it ends with
  // this system. The buffer's spare room holds it.
  std::memcpy(message.bytes + insertAt, line.data(), line.size());
  message.textEnd = insertAt + line.size();
  message.bytes[message.textEnd] = '\0';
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

// What the scan of one directory keeps from message to message.
struct tScanState {
  const tScanPatterns& patterns;
  const tScanSettings& settings;
  const tArray<tFlagRule>& flagRules;
  const tOwnViaFinder ownVia;
  tViaClock clock;
  tTransitLog log;
  tByteBuffer buffer;
  // The stamp as it goes to the file in one write.
  std::string block;
};

tMessageOutcome handleMessage(const char* name, tScanState& state, tRouteIndex& index, tScanCounts& counts) {
  const tScanSettings& settings = state.settings;
  // Opened for writing even without stamping: a message this system may
  // not change is not one it reads.
  platform::tMessageFile file;
  if (!file.open(name, true)) return tMessageOutcome::unopenable;
  tMessage message;
  if (tMessageOutcome read = readMessage(file, state.buffer, message); read != tMessageOutcome::counted) return read;
  if (isHighwaterRecord(name, message)) return tMessageOutcome::highwater;

  if (state.ownVia.holdsOwnViaLine(message.text())) return tMessageOutcome::handledBefore;
  if (settings.addVia) {
    // A message whose stamp could not be written whole is not marked as
    // handled: counting it now would count it again on the next run.
    const std::string line = ownViaLine(viaPrefix(message), settings.ownAddress, state.clock.stamp());
    if (!stampMessage(file, name, message, line, state.block)) return tMessageOutcome::stampFailed;
  } else {
    file.close();
  }

  // Header and origin from the bytes read, as they now stand in the file.
  tMsgHeader header;
  std::memcpy(header.bytes.data(), message.bytes, msgHeaderSize);
  tAddress origin;
  originOfMessage(header, message.text().substr(0, msgTextLimit), defaultZone, origin);
  if (!settings.statisticsPath.empty()) state.log.log(header.dateText(), origin, utcOffsetMinutes(message.text()));

  const tScanPatterns& patterns = state.patterns;
  tArray<char> path(32);
  tArray<tFlagHit> hits(32);
  extractRoutePath(message.text(), origin, patterns.nodeAddr, patterns.pointAddr, patterns.domainAddr,
                   state.flagRules, path, hits);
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
  tScanState state{patterns,
                   settings,
                   settings.flagRules != nullptr ? *settings.flagRules : noRules,
                   tOwnViaFinder(settings.ownAddress, patterns.ownVia),
                   tViaClock(),
                   tTransitLog(settings.statisticsPath),
                   {},
                   {}};
  tScanCounts counts;
  const platform::tNameList names = platform::listMessageFiles();
  for (std::size_t i = 0; i < names.size(); ++i) {
    ++counts[handleMessage(names.name(i), state, index, counts)];
    state.buffer.trim();
  }
  return counts;
}
