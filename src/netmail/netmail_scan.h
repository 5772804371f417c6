#pragma once
// The scan of one netmail directory (the working directory): every new
// message is stamped with this system's Via line, logged and merged.

#include <array>
#include <cstdint>
#include <string>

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

// What became of one *.msg file.
enum class tMessageOutcome {
  counted,        // new: stamped (unless NOVIA), logged and merged
  handledBefore,  // holds this system's Via line already
  unopenable,     // could not be opened (a link, no permission)
  notMessage,     // shorter than a header, or too large for netmail
  beingWritten,   // its size changed since the directory was read
  unreadable,     // a read failed
  highwater,      // the tosser's highwater record
  stampFailed,    // the Via line could not be written; left as it was
  headerFailed,   // stamped, but its header could not be read again
};
inline constexpr std::size_t messageOutcomeCount = 9;

struct tScanCounts {
  std::array<std::int64_t, messageOutcomeCount> messages{};
  std::int64_t routesAdded = 0;
  std::int64_t routesRefreshed = 0;

  std::int64_t& operator[](tMessageOutcome outcome) { return messages[static_cast<std::size_t>(outcome)]; }
  std::int64_t operator[](tMessageOutcome outcome) const { return messages[static_cast<std::size_t>(outcome)]; }
};

tScanCounts scanNetmail(const tScanPatterns& patterns, const tScanSettings& settings, tRouteIndex& index);
