#pragma once
// The lock that keeps two runs of the program apart and lets the views
// read while no run writes.

#include <string>
#include <string_view>

namespace platform {

// The lock file in each netmail directory; its name ends in no ".msg".
inline constexpr std::string_view directoryLockName = "tarnwick.lck";

// An exclusive lock that every run of the program honours, held until the
// object is destroyed or the process ends: the system releases it when a
// process dies however it dies, so a killed run leaves no lock behind.
// POSIX: flock. Windows: LockFileEx on the same files.
//
// A lock file belongs to the node: it must be a regular file with one link
// (a symbolic link there is refused, not followed), it is created with no
// permission for others (POSIX: mode 0660 less the umask) and, when the run
// is root, with the owner and group of its directory, so that a run as root
// never locks the node's own user out and no other user can open the file
// to hold its lock. An existing one is opened read-only where the run may
// not write it: a lock needs no more.
class tRunLock {
 public:
  // unreachable: a directory to lock that cannot be opened (or, where a
  // directory cannot be locked itself, in which no lock file can be had).
  enum class tResult { locked, busy, failed, unreachable };
  tRunLock() = default;
  ~tRunLock();
  tRunLock(tRunLock&& other) noexcept;
  tRunLock& operator=(tRunLock&&) = delete;
  tRunLock(const tRunLock&) = delete;
  tRunLock& operator=(const tRunLock&) = delete;

  // Locks the lock file at path, created when missing, waiting at most
  // waitSeconds for another holder to let go: busy when it did not,
  // failed (error number set) when the file cannot be had.
  tResult lockFile(const std::string& path, int waitSeconds);
  // Locks a directory for the program's runs through the lock file
  // directoryLockName in it. Where the run may not create that file, POSIX
  // locks the directory itself, as every such run does; Windows, which
  // cannot lock a directory, gives unreachable.
  tResult lockDirectory(const std::string& path, int waitSeconds);
  // Shares the lock of the file at path with other readers (the views),
  // waiting at most waitSeconds while a run holds it. The file is never
  // created: when it does not exist the result is failed with the error
  // number of a missing file, and no run holds it. Windows: LockFileEx
  // without LOCKFILE_EXCLUSIVE_LOCK.
  tResult shareFile(const std::string& path, int waitSeconds);

 private:
  tResult lockDescriptor(int fd, int waitSeconds, bool shared = false);
  int fd_ = -1;
};

}  // namespace platform
