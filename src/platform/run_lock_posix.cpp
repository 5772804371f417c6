// Run locks on POSIX: flock(2) on the lock file or on the directory
// itself, polled until the wait runs out.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/run_lock.h"

namespace platform {

tRunLock::~tRunLock() {
  if (fd_ >= 0) ::close(fd_);
}

tRunLock::tRunLock(tRunLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

tRunLock::tResult tRunLock::lockDescriptor(int fd, int waitSeconds, bool shared) {
  timespec start {};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = fd;
      return tResult::locked;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      int saved = errno;
      ::close(fd);
      errno = saved;
      return tResult::failed;
    }
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec >= waitSeconds) {
      ::close(fd);
      return tResult::busy;
    }
    // Polled rather than waited for, so the wait has its limit.
    timespec pause{0, 50 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

namespace {

// Only a regular file is a lock file: anything else is closed again, with
// EINVAL as the reason.
bool keepRegularFile(int fd) {
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) return true;
  ::close(fd);
  errno = EINVAL;
  return false;
}

}  // namespace

tRunLock::tResult tRunLock::lockFile(const std::string& path, int waitSeconds) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0666);
  if (fd < 0 || !keepRegularFile(fd)) return tResult::failed;
  return lockDescriptor(fd, waitSeconds);
}

tRunLock::tResult tRunLock::shareFile(const std::string& path, int waitSeconds) {
  // Read-only and without O_CREAT: a reader leaves no file behind.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0 || !keepRegularFile(fd)) return tResult::failed;
  return lockDescriptor(fd, waitSeconds, true);
}

tRunLock::tResult tRunLock::lockDirectory(const std::string& path, int waitSeconds) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return tResult::failed;
  return lockDescriptor(fd, waitSeconds);
}

}  // namespace platform
