#pragma once
// One run at a time: a run holds an exclusive lock on a lock file beside
// its database and on one in every netmail directory it works on, from
// before it loads the database to its end.

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/array.h"

// How long a run waits for another to finish before giving up.
inline constexpr int runLockWaitSeconds = 60;

// The lock file of a database: beside the file its path leads to, so that
// every path to one database (a link, another spelling) shares one lock.
std::string runLockPath(const platform::tPinnedFile& database);

// Takes the locks in one fixed order (the database's lock file, then the
// netmail directories in the order of their canonical paths, each
// directory once), so that overlapping runs cannot hold each other up
// crosswise. None, with the message printed, when a lock could not be had;
// a netmail directory that does not exist is left to the scan's own check.
std::optional<std::vector<platform::tRunLock>> lockRun(const platform::tPinnedFile& database,
                                                       const tArray<char>& mailDirs);

// A view's lock on the database's lock file: shared with other views, and
// waited for while a run holds it. None, with the message printed, when it
// could not be had. Where the lock file does not exist (or DATA is not set)
// no run holds it: nothing is locked, and nothing is created.
std::optional<platform::tRunLock> shareRunLock(const std::string& dataPath);
