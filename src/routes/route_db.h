#pragma once
// The route database file: the magic "Trnw", then the root's record.
// A record is, little-endian: name length L (signed 32-bit, 0 for no name),
// L name bytes and a NUL (only when L is not 0), last seen (32-bit), child
// count C, C child records, mark count F, F marks of letter (1 byte) and
// day (32-bit), then two reserved 32-bit words of 0.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "routes/route_node.h"

inline constexpr char routeDbMagic[4] = {'T', 'r', 'n', 'w'};
// Longer names mark a damaged file.
inline constexpr std::int32_t maxRouteNameLength = 32000;
// Deeper nesting marks a damaged file (the root is level 1).
inline constexpr std::int32_t maxRouteDepth = 10000;

// Reads one record (and everything below it) from the stream's position
// into node: 0 on success, 1 when the record is damaged or cut short. The
// stream is read in blocks, so it may stand past the record afterwards.
int loadRouteTree(tRouteNode& node, platform::tFile& in);

// Writes node's record and everything below it: 0 on success, 1 when a
// write does not complete.
int saveRouteTree(const tRouteNode& node, platform::tFile& out);

// The run's database steps. Each prints its own messages and returns 1
// when the run must end.
//
// Reads dataPath into root and changes nothing on disk: wrongFile when the
// file is no database, corrupted when it is damaged or cut short (either
// with the run's message printed, unless quiet), cannotOpen when it cannot
// be opened and cannotRead when a read of it fails (nothing printed,
// openError set to the system's number, for either).
enum class tDatabaseRead { loaded, cannotOpen, cannotRead, wrongFile, corrupted };
tDatabaseRead readDatabase(const std::string& dataPath, tRouteNode& root, int& openError, bool quiet = false);
// Loads dataPath into root, or, when it does not exist, creates it with a
// root named ownAddress and last seen today. A file that exists but cannot
// be read ends the run, as a damaged one does: it is never replaced.
// With pinned given (pinned to dataPath by the caller), the file read is
// the one pinned, and pinned holds the file that was loaded or created, for
// saveDatabase to replace.
int loadOrCreateDatabase(const std::string& dataPath, tRouteNode& root, std::string_view ownAddress,
                         std::int32_t today, platform::tPinnedFile* pinned = nullptr);
// The name under which the database before a large expiry is kept, added
// to the database file's name.
inline constexpr std::string_view keptDatabaseSuffix = ".bak";
// Copies the pinned database file, as it is now, beside it under its name
// with keptDatabaseSuffix added, atomically and with its owner and mode,
// replacing an older copy: the copy's path, as dataPath names it where no
// link leads elsewhere. None, with the message printed, when it could not
// be kept.
std::optional<std::string> keepDatabaseCopy(const std::string& dataPath, const platform::tPinnedFile& pinned);
// Writes the tree to dataPath; the previous file stays whole until the new
// one is complete. With pinned given, exactly the pinned file is replaced,
// and a path that no longer leads to it is refused as a failed write.
int saveDatabase(const std::string& dataPath, const tRouteNode& root, const platform::tPinnedFile* pinned = nullptr);
