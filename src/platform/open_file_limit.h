#pragma once
// How many files a run may keep open at once besides the few it always
// holds (its database, logs, locks and directories).

#include <cstddef>

namespace platform {

// Up to wanted: the files the process may keep open besides its own few.
// On POSIX the soft limit of open files is raised toward the hard limit as
// far as wanted needs (a cron job's soft limit is often 1024, its hard one
// far higher). On Windows 0: a handle held open there keeps a deleted
// message in the directory, delete-pending, until it is closed.
std::size_t spareOpenFiles(std::size_t wanted);

}  // namespace platform
