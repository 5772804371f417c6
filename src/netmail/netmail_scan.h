#pragma once
// The scan of one netmail directory (the working directory): every new
// message is stamped with this system's Via line, logged and merged.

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

// Formats this system's Via line: prefix, "\x01Via ", address, stamp,
// " Tarnwick 0.0.3" and a carriage return.
std::string ownViaLine(std::string_view prefix, std::string_view ownAddress, std::string_view timeStamp);

void scanNetmail(const tScanPatterns& patterns, const tScanSettings& settings, tRouteIndex& index);
