// Run locks on POSIX: flock(2) on the lock file, or on a directory that
// can hold none, polled until the wait runs out.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "platform/run_lock.h"
#include "platform/system_posix.h"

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

// A lock file is the node's own: a regular file with one link (a link
// planted in its place, or a second name of some other file, is refused),
// created for the owner and group alone (0660 less the umask), opened
// read-only where it may not be written (flock needs no more). One that an
// earlier version left open to others is closed to them, and as root given
// to its directory's owner, where the run may change it; it keeps no
// set-user-ID, set-group-ID or sticky bit, since a file a stranger filled
// and root then owns must not become a program that runs as root. The
// descriptor, or -1 with the error number set.
int openLockFile(int directory, const char* name) {
  constexpr int flags = O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;
  bool created = false;
  int fd = ::openat(directory, name, O_RDWR | flags);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::openat(directory, name, O_RDONLY | flags);
  if (fd < 0 && errno == ENOENT) {
    fd = ::openat(directory, name, O_RDWR | O_CREAT | O_EXCL | flags, 0660);
    created = fd >= 0;
    // Made by another run in between: that file is the lock.
    if (fd < 0 && errno == EEXIST) fd = ::openat(directory, name, O_RDWR | flags);
  }
  if (fd < 0) return -1;
  struct stat status {};
  int refused = 0;
  if (fstat(fd, &status) != 0) refused = errno;
  else if (!S_ISREG(status.st_mode)) refused = EINVAL;
  else if (status.st_nlink != 1) refused = EMLINK;
  if (refused != 0) {
    ::close(fd);
    errno = refused;
    return -1;
  }
  if (created || (status.st_mode & S_IRWXO) != 0) {
    giveToDirectoryOwner(fd, directory, name);
    const int narrowed = fchmod(fd, status.st_mode & static_cast<mode_t>(S_IRWXU | S_IRWXG));
    (void)narrowed;
  }
  return fd;
}

// The directory of a path as an open descriptor, for the lock file in it.
int openDirectory(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

std::string lastComponent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

tRunLock::tResult tRunLock::lockFile(const std::string& path, int waitSeconds) {
  const int directory = openDirectory(directoryOf(path));
  if (directory < 0) return tResult::failed;
  const int fd = openLockFile(directory, lastComponent(path).c_str());
  const int error = errno;
  ::close(directory);
  if (fd < 0) {
    errno = error;
    return tResult::failed;
  }
  return lockDescriptor(fd, waitSeconds);
}

tRunLock::tResult tRunLock::shareFile(const std::string& path, int waitSeconds) {
  // Read-only and without O_CREAT: a reader leaves no file behind.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return tResult::failed;
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) return lockDescriptor(fd, waitSeconds, true);
  ::close(fd);
  errno = EINVAL;
  return tResult::failed;
}

tRunLock::tResult tRunLock::lockDirectory(const std::string& path, int waitSeconds) {
  const int directory = openDirectory(path);
  if (directory < 0) return tResult::unreachable;
  const int fd = openLockFile(directory, std::string(directoryLockName).c_str());
  if (fd >= 0) {
    ::close(directory);
    return lockDescriptor(fd, waitSeconds);
  }
  // No lock file, and the run may not make one: the directory itself, as
  // every run that can make none locks it.
  const int error = errno;
  struct stat status {};
  if ((error == EACCES || error == EROFS || error == EPERM) &&
      fstatat(directory, std::string(directoryLockName).c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 &&
      errno == ENOENT) {
    return lockDescriptor(directory, waitSeconds);
  }
  ::close(directory);
  errno = error;
  return tResult::failed;
}

}  // namespace platform
