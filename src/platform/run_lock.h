#pragma once
// The lock that keeps two runs of the program apart and lets the views
// read while no run writes.

#include <string>

namespace platform {

// An exclusive lock that every run of the program honours, held until the
// object is destroyed or the process ends: the system releases it when a
// process dies however it dies, so a killed run leaves no lock behind.
// POSIX: flock. Windows: LockFileEx on the same files.
class tRunLock {
 public:
  enum class tResult { locked, busy, failed };
  tRunLock() = default;
  ~tRunLock();
  tRunLock(tRunLock&& other) noexcept;
  tRunLock& operator=(tRunLock&&) = delete;
  tRunLock(const tRunLock&) = delete;
  tRunLock& operator=(const tRunLock&) = delete;

  // Locks the file at path, created empty when missing, waiting at most
  // waitSeconds for another holder to let go: busy when it did not,
  // failed (error number set) when the file cannot be had.
  tResult lockFile(const std::string& path, int waitSeconds);
  // Locks a directory for the program's runs. POSIX locks the directory
  // itself; a system that cannot lock a directory locks a file inside it
  // whose name never ends in ".msg".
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
