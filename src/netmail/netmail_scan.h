#pragma once
// The scan of one netmail directory (the working directory): every new
// message is stamped with this system's Via line, logged and merged.

#include <cstdint>
#include <string>
#include <vector>

#include "routes/route_index.h"
#include "routes/route_node.h"
#include "support/array.h"
#include "support/regexp.h"

struct tScanPatterns {
  const tRegExp& ownVia;
  const tRegExp& nodeAddr;
  const tRegExp& pointAddr;
  const tRegExp& domainAddr;
};

struct tScanSettings {
  bool addVia = true;
  std::string ownAddress;
  std::string statisticsPath;
  const tArray<tFlagRule>* flagRules = nullptr;
  std::int32_t today = 0;
};

// The address forms looked for on Via lines: zone:net/node,
// zone:net/node.point and a domain-style name.
inline constexpr const char* nodeAddrPattern = "[0-9]+:[0-9]+/[0-9]+";
inline constexpr const char* pointAddrPattern = "[0-9]+:[0-9]+/[0-9]+\\.[0-9]+";
inline constexpr const char* domainAddrPattern = "[[:alnum:]]+[\\.|@][[:alnum:]]+\\.[[:alnum:]]+";

// The pattern of this system's Via line under any time stamp and version.
// The address goes in as configured: its "." matches any byte.
std::string ownViaPattern(std::string_view ownAddress);

// Formats this system's Via line: prefix, "\x01Via ", address, stamp,
// " Tarnwick 0.0.3" and a carriage return.
std::string ownViaLine(std::string_view prefix, std::string_view ownAddress, std::string_view timeStamp);

// A new message found by the read phase, waiting for its stamp and its log
// line: only what the stamp phase needs to find the message unchanged and
// to write at the right place, no message bytes.
struct tPendingMessage {
  std::string name;
  std::uint64_t size = 0;
  std::int64_t modifiedNanoseconds = 0;
  std::uint32_t insertAt = 0;  // the text's end, where the Via line goes
  std::uint16_t originZone = 0;
  std::uint16_t originNet = 0;
  std::uint16_t originNode = 0;
  std::uint16_t originPoint = 0;
  bool needsLineBreak = false;  // the line goes after a carriage return of its own
};

// The read phase over the working directory: every new message is read and
// its path and flag hits merged into the tree; no byte of any file is
// written. Returns the messages to stamp, in the order of the scan.
std::vector<tPendingMessage> collectNetmail(const tScanPatterns& patterns, const tScanSettings& settings,
                                            tRouteIndex& index);

// The stamp phase over the working directory, to be run once the merged
// tree is saved: each message still as the read phase saw it is stamped
// (unless NOVIA) and then gets its statistics line. A message that changed
// since is left for the next run. False when a log line could not be
// written: that message's stamp is undone, the message printed, and no
// further message is stamped.
bool stampNetmail(const std::vector<tPendingMessage>& pending, const tScanSettings& settings);

// Both phases over the working directory, for callers without a database.
void scanNetmail(const tScanPatterns& patterns, const tScanSettings& settings, tRouteIndex& index);
