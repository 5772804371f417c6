#pragma once
// A message's Via lines turned into its path (from the system nearest the
// origin to this system) and flag hits, and both merged into the tree.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "routes/route_index.h"
#include "routes/route_node.h"
#include "support/address.h"
#include "support/array.h"
#include "support/regexp.h"

// Addresses longer than this never enter a path: the database reader would
// reject them.
inline constexpr std::size_t maxPathAddressLength = 32000;
// A longer path keeps only its last elements, the hops nearest this system.
inline constexpr std::int32_t maxPathLength = 200;

// The path of one message, from the system nearest the origin to this
// system, and its flag hits: views into the message text and into the
// origin's text kept here, so a message costs no allocation once the lists
// have grown. Kept from message to message; never copied or moved, since
// the views may point into its own originText.
struct tRoutePath {
  // One FLAG rule that matched a Via line, for the element of that line.
  struct tHit {
    std::uint32_t element;
    char letter;
  };
  tRoutePath() = default;
  tRoutePath(const tRoutePath&) = delete;
  tRoutePath& operator=(const tRoutePath&) = delete;

  std::vector<std::string_view> elements;
  std::vector<tHit> hits;
  std::string originText;
  // The index entry each element was merged into (noEntry when it was not),
  // as the last merge left them.
  std::vector<std::uint32_t> entries;
  // The merge's walk down the tree, and the element of each step.
  std::vector<tRouteIndex::tStep> steps;
  std::vector<std::uint32_t> stepElements;
  // The reader's own: the FLAG rules it tries, in their order, each with
  // what a line needs of it, and where a rule that is a literal next
  // matches in the text being read.
  struct tFlagTry {
    const tLiteralSearch* literal;  // nullptr when the pattern is tried line by line
    const tRegExp* pattern;
    std::size_t match;
    char letter;
  };
  std::vector<tFlagTry> flagTries;

  std::string_view hitName(const tHit& hit) const { return elements[hit.element]; }
};

// Reads the Via lines of text (the message text up to its first NUL); the
// path's views stay valid while text does.
void extractRoutePath(std::string_view text, tAddress& origin, const tArray<tFlagRule>& flagRules, tRoutePath& path);
// The same for a text that holds no NUL, as tMessage::text gives it, whose
// first Via line begins at firstViaLine (tKludgePlaces::viaLine): its bytes
// are not searched again for a NUL or for that line.
void extractRoutePathBeforeNul(std::string_view text, std::size_t firstViaLine, tAddress& origin,
                               const tArray<tFlagRule>& flagRules, tRoutePath& path);

// What one merge did to the tree.
struct tMergeCounts {
  std::int64_t added = 0;      // new nodes
  std::int64_t refreshed = 0;  // nodes that were last seen on another day
};

// The steps of the path's walk down the tree (tRoutePath::steps), from the
// element after this system on.
void prepareRouteSteps(tRoutePath& path);

// Records the path below the index's root, every node on it seen today.
tMergeCounts mergeRoutePath(tRoutePath& path, tRouteIndex& index, std::int32_t today);
// The same for a path whose steps prepareRouteSteps has made.
tMergeCounts mergeRouteSteps(tRoutePath& path, tRouteIndex& index, std::int32_t today);

// Marks every node of the tree named exactly like a hit's element.
void applyFlagHits(const tRoutePath& path, tRouteIndex& index, std::int32_t today);
