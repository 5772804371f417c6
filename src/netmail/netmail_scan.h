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
#include "netmail/own_via.h"
#include "netmail/stamp_record.h"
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
  // Where each stamp is noted before the first message gets it, and where
  // the stamps of a run that never saved are looked up; none for callers
  // without a database.
  tStampRecord* stampRecord = nullptr;
  // Test seam: called with a new message's name between its read and its
  // stamp.
  void (*beforeStamp)(const char* name) = nullptr;
};

// The address forms looked for on Via lines: zone:net/node,
// zone:net/node.point and a domain-style name. The scan reads them off the
// bytes by hand (via_address.h); the points are pruned with the pattern.
inline constexpr const char* nodeAddrPattern = "[0-9]+:[0-9]+/[0-9]+";
inline constexpr const char* pointAddrPattern = "[0-9]+:[0-9]+/[0-9]+\\.[0-9]+";
inline constexpr const char* domainAddrPattern = "[[:alnum:]]+[\\.|@][[:alnum:]]+\\.[[:alnum:]]+";

struct tScanCounts {
  std::array<std::int64_t, messageOutcomeCount> messages{};
  std::int64_t routesAdded = 0;
  std::int64_t routesRefreshed = 0;

  std::int64_t& operator[](tMessageOutcome outcome) { return messages[static_cast<std::size_t>(outcome)]; }
  std::int64_t operator[](tMessageOutcome outcome) const { return messages[static_cast<std::size_t>(outcome)]; }
  // Messages counted as new whose lines could not be written after all.
  void recount(tMessageOutcome outcome, std::int64_t messages = 1) {
    (*this)[tMessageOutcome::counted] -= messages;
    (*this)[outcome] += messages;
  }
};

// Marks that no sender's offset (TZUTC kludge) was found.
inline constexpr std::int16_t noUtcOffset = INT16_MIN;

// A new message as its stamp and its log line need it: what finds the
// message unchanged and writes at the right place, no message bytes. With
// NOVIA the lines wait for the save in these records.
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

// What the scan found in one directory: the names of its message files,
// what became of each message, and with NOVIA the messages whose lines wait
// for the save, in the order of the scan.
struct tCollectedNetmail {
  platform::tNameList names;
  std::vector<tPendingMessage> pending;
  // With a statistics log, the header's date field of each pending
  // message, msgDateSize bytes each in the same order: the lines then need
  // no message read again.
  std::string dates;
  tScanCounts counts;
  // A log line or the stamp record could not be written: no further
  // message is stamped this run.
  bool stampsStopped = false;
  // 0, or the system's number when the directory could not be read to its
  // end: the messages not listed are left for the next run.
  int listError = 0;

  const char* name(const tPendingMessage& message) const { return names.name(message.nameIndex); }
  // The date text of the pending message at index, up to its first NUL;
  // empty when no dates were kept.
  std::string_view dateText(std::size_t index) const {
    if (dates.empty()) return {};
    const std::string_view field = std::string_view(dates).substr(index * msgDateSize, msgDateSize);
    return field.substr(0, field.find('\0'));
  }
};

// The scan of the working directory. Every new message is read and its
// path and flag hits merged into the tree; a message an unfinished run
// stamped (its stamp in the record) is merged once more and not touched.
// With a Via to add, each new message is stamped as soon as it is read and
// merged, through the file that was read, and then gets its statistics
// line; with stamping off (an earlier directory's log could not take a
// line) the new messages are merged and left for the next run. A message
// whose stamp could not be written is left as it was and named on the
// error stream; the others go on. Once a log line or the record cannot be
// written, that message's stamp is undone and no further one is written.
// With NOVIA nothing is written: the messages to log come back in pending.
tCollectedNetmail collectNetmail(const tScanPatterns& patterns, const tScanSettings& settings, tRouteIndex& index,
                                 bool stamping = true);

// NOVIA's lines, once the merged tree is saved: each message gets its line
// from what the scan saw, as it was merged. False when the log could not
// take them; the counts learn what could not be finished.
bool logUnstampedNetmail(const tCollectedNetmail& collected, const tScanSettings& settings, tScanCounts& counts);

// The whole scan of the working directory, for callers without a database.
tScanCounts scanNetmail(const tScanPatterns& patterns, const tScanSettings& settings, tRouteIndex& index);
