#pragma once
// The scan of one netmail directory (the working directory): every new
// message is stamped with this system's Via line, logged and merged.

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "netmail/message_outcome.h"
#include "netmail/msg_reader.h"
#include "platform/platform.h"
#include "routes/route_index.h"
#include "routes/route_node.h"
#include "support/array.h"
#include "support/regexp.h"

struct tScanPatterns {
  const tRegExp& ownVia;
};

struct tScanSettings {
  bool addVia = true;
  std::string ownAddress;
  std::string statisticsPath;
  const tArray<tFlagRule>* flagRules = nullptr;
  std::int32_t today = 0;
};

// The address forms looked for on Via lines: zone:net/node,
// zone:net/node.point and a domain-style name. The scan reads them off the
// bytes by hand (via_address.h); the points are pruned with the pattern.
inline constexpr const char* nodeAddrPattern = "[0-9]+:[0-9]+/[0-9]+";
inline constexpr const char* pointAddrPattern = "[0-9]+:[0-9]+/[0-9]+\\.[0-9]+";
inline constexpr const char* domainAddrPattern = "[[:alnum:]]+[\\.|@][[:alnum:]]+\\.[[:alnum:]]+";

// The pattern of this system's Via line under any time stamp and version.
// The address goes in as configured: its "." matches any byte.
std::string ownViaPattern(std::string_view ownAddress);

// Formats this system's Via line: prefix, "\x01Via ", address, stamp,
// " Tarnwick ", the program's version and a carriage return.
std::string ownViaLine(std::string_view prefix, std::string_view ownAddress, std::string_view timeStamp);
// The same line appended to line.
void appendOwnViaLine(std::string& line, std::string_view prefix, std::string_view ownAddress,
                      std::string_view timeStamp);

struct tScanCounts {
  std::array<std::int64_t, messageOutcomeCount> messages{};
  std::int64_t routesAdded = 0;
  std::int64_t routesRefreshed = 0;

  std::int64_t& operator[](tMessageOutcome outcome) { return messages[static_cast<std::size_t>(outcome)]; }
  std::int64_t operator[](tMessageOutcome outcome) const { return messages[static_cast<std::size_t>(outcome)]; }
  // Messages counted as new in the read phase that the stamp phase could
  // not finish.
  void recount(tMessageOutcome outcome, std::int64_t messages = 1) {
    (*this)[tMessageOutcome::counted] -= messages;
    (*this)[outcome] += messages;
  }
};

// Marks that no sender's offset (TZUTC kludge) was found.
inline constexpr std::int16_t noUtcOffset = INT16_MIN;

// A new message found by the read phase, waiting for its stamp and its log
// line: only what the stamp phase needs to find the message unchanged and
// to write at the right place, no message bytes.
struct tPendingMessage {
  std::int64_t modifiedNanoseconds = 0;
  std::uint32_t nameIndex = 0;  // into the directory's name list
  std::uint32_t size = 0;
  std::uint32_t insertAt = 0;  // the text's end, where the Via line goes
  std::uint16_t originZone = 0;
  std::uint16_t originNet = 0;
  std::uint16_t originNode = 0;
  std::uint16_t originPoint = 0;
  std::int16_t utcOffsetMinutes = noUtcOffset;
  bool needsLineBreak = false;  // the line goes after a carriage return of its own
};

// What the read phase found in one directory: the names of its message
// files and the new messages among them, in the order of the scan.
struct tCollectedNetmail {
  platform::tNameList names;
  std::vector<tPendingMessage> pending;
  // With a statistics log, the header's date field of each pending
  // message, msgDateSize bytes each in the same order: the stamp phase then
  // reads no message again for its line.
  std::string dates;
  // The files of the first held.size() pending messages, open since their
  // read: their stamps need no second open by name, and each goes to the
  // very file that was read and merged.
  std::vector<platform::tMessageFile> held;
  tScanCounts counts;

  const char* name(const tPendingMessage& message) const { return names.name(message.nameIndex); }
  // The date text of the pending message at index, up to its first NUL;
  // empty when no dates were kept.
  std::string_view dateText(std::size_t index) const {
    if (dates.empty()) return {};
    const std::string_view field = std::string_view(dates).substr(index * msgDateSize, msgDateSize);
    return field.substr(0, field.find('\0'));
  }
};

// The read phase over the working directory: every new message is read and
// its path and flag hits merged into the tree; no byte of any file is
// written. Returns the messages to stamp, in the order of the scan, the
// files of the first filesToHold of them kept open when messages are to be
// stamped.
tCollectedNetmail collectNetmail(const tScanPatterns& patterns, const tScanSettings& settings, tRouteIndex& index,
                                 std::size_t filesToHold = 0);

// The most message files a run keeps open from their read to their stamp.
// Each costs the system about 300 bytes while it is open; a run from cron
// finds far fewer new messages than this, and a larger backlog beyond it
// has its messages opened again by name for their stamps.
inline constexpr std::size_t heldFileLimit = 16384;

// The stamp phase over the working directory, to be run once the merged
// tree is saved: each message still as the read phase saw it is stamped
// and then gets its statistics line; a message that changed since is left
// for the next run. With NOVIA nothing is marked, and each message gets
// its line from what the read phase saw, as it was merged. False when a log line could not be
// written: that message's stamp is undone, the message printed, and no
// further message is stamped. A message whose stamp could not be written is
// left as it was and named on the error stream; the others go on. The
// counts learn what could not be finished.
bool stampNetmail(tCollectedNetmail& collected, const tScanSettings& settings, tScanCounts& counts);

// Both phases over the working directory, for callers without a database.
tScanCounts scanNetmail(const tScanPatterns& patterns, const tScanSettings& settings, tRouteIndex& index);
