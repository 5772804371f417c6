#pragma once
// A message's Via lines turned into its path (from the system nearest the
// origin to this system) and flag hits, and both merged into the tree.

#include <cstdint>
#include <memory>
#include <string_view>

#include "routes/route_index.h"
#include "routes/route_node.h"
#include "support/address.h"
#include "support/array.h"
#include "support/regexp.h"

// One FLAG rule that matched a Via line, for the address of that line.
struct tFlagHit {
  std::unique_ptr<char[]> address;
  char letter = 0;
};

// Addresses longer than this never enter a path: the database reader would
// reject them.
inline constexpr std::size_t maxPathAddressLength = 32000;
// A longer path keeps only its last elements, the hops nearest this system.
inline constexpr std::int32_t maxPathLength = 200;

// Reads the Via lines of text (the message text up to its first NUL).
void extractRoutePath(std::string_view text, tAddress& origin, const tRegExp& nodeAddrRegExp,
                      const tRegExp& pointAddrRegExp, const tRegExp& domainAddrRegExp,
                      const tArray<tFlagRule>& flagRules, tArray<char>& path, tArray<tFlagHit>& hits);

// What one merge did to the tree.
struct tMergeCounts {
  std::int64_t added = 0;      // new nodes
  std::int64_t refreshed = 0;  // nodes that were last seen on another day
};

// Records the path below the index's root, every node on it seen today.
tMergeCounts mergeRoutePath(const tArray<char>& path, tRouteIndex& index, std::int32_t today);

// Marks every node of the tree named exactly like a hit's address.
void applyFlagHits(const tArray<tFlagHit>& hits, tRouteIndex& index, std::int32_t today);
