#include "platform/system_posix.h"

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

namespace platform {

std::string directoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void syncDirectory(const std::string& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    ::close(fd);
  }
}

bool isOwnLink(const struct stat& link) { return link.st_uid == 0 || link.st_uid == geteuid(); }

bool isStrangersPipe(const struct stat& status) {
  return (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) && !isOwnLink(status);
}

namespace {

// Where a link leads, from a path beside it: a relative target is taken
// from the link's directory.
std::string besideLink(const std::string& link, std::string next) {
  if (next[0] != '/') {
    std::size_t slash = link.rfind('/');
    if (slash != std::string::npos) next = link.substr(0, slash + 1) + next;
  }
  return next;
}

}  // namespace

std::string followDanglingLink(const std::string& link) {
  std::string path = link;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode) || !isOwnLink(status)) return path;
    std::vector<char> buffer(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : PATH_MAX) + 1);
    ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size() - 1);
    if (length <= 0) return path;
    path = besideLink(path, std::string(buffer.data(), static_cast<std::size_t>(length)));
  }
  return path;
}

std::int64_t modifiedNanosecondsOf(const struct stat& status) {
  return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
}

void giveToDirectoryOwner(int fd, int directory, const char* path) {
  if (geteuid() != 0) return;
  struct stat owner {};
  const bool found = directory == AT_FDCWD ? stat(directoryOf(path).c_str(), &owner) == 0 : fstat(directory, &owner) == 0;
  if (!found) return;
  const int given = fchown(fd, owner.st_uid, owner.st_gid);
  (void)given;
}

namespace {

// open(2), except that a file created by it is told apart from one that
// existed (a file made exclusively is the run's own) and given to the
// directory's owner.
int openCreating(const char* path, int flags, mode_t mode) {
  if ((flags & O_CREAT) == 0) return ::open(path, flags, mode);
  int fd = ::open(path, flags & ~O_CREAT, mode);
  if (fd >= 0 || errno != ENOENT) return fd;
  fd = ::open(path, flags | O_EXCL, mode);
  if (fd >= 0) {
    giveToDirectoryOwner(fd, AT_FDCWD, path);
    return fd;
  }
  // Made by another process meanwhile, or a dangling link whose target the
  // open creates: not the run's own file, opened as asked.
  if (errno != EEXIST) return -1;
  return ::open(path, flags, mode);
}

// The file system of /proc, as statfs(2) names it.
constexpr decltype(statfs::f_type) processFileSystem = 0x9fa0;

// Whether the link open as descriptor lies in /proc, whose links (a
// process's descriptors behind /dev/stdout, say) may name no path at all,
// as a pipe's "pipe:[1234]": the system follows them itself, and no user
// can put or replace a link there.
bool isProcessLink(int link) {
  struct statfs system {};
  return fstatfs(link, &system) == 0 && system.f_type == processFileSystem;
}

// openCreating through the links of the last component that the run
// follows (isOwnLink); another user's link there is refused with ELOOP.
// Each link is read through a descriptor of the link itself, so a link
// swapped in after the check is never followed unchecked.
int openThroughOwnLinks(const char* path, int flags, mode_t mode, bool& throughProcess) {
  throughProcess = false;
  if ((flags & O_NOFOLLOW) != 0) return openCreating(path, flags, mode);
  std::string current = path;
  for (int hops = 0; hops <= 40; ++hops) {
    const int fd = openCreating(current.c_str(), flags | O_NOFOLLOW, mode);
    if (fd >= 0 || errno != ELOOP) return fd;
    const int link = ::open(current.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (link < 0) return -1;
    struct stat status {};
    char buffer[PATH_MAX + 1];
    ssize_t length = -1;
    if (fstatat(link, "", &status, AT_EMPTY_PATH) == 0 && S_ISLNK(status.st_mode) && isOwnLink(status)) {
      length = readlinkat(link, "", buffer, sizeof buffer);
      throughProcess = isProcessLink(link);
    }
    ::close(link);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) {
      errno = ELOOP;
      return -1;
    }
    if (throughProcess) return openCreating(current.c_str(), flags & ~O_NOFOLLOW, mode);
    current = besideLink(current, std::string(buffer, static_cast<std::size_t>(length)));
  }
  errno = ELOOP;
  return -1;
}

}  // namespace

int openChecked(const char* path, int flags, struct stat& status, bool acceptsStreams) {
  bool throughProcess = false;
  int fd = openThroughOwnLinks(path, flags | O_CLOEXEC | O_NONBLOCK, 0666, throughProcess);
  if (fd < 0) return -1;
  int refused = 0;
  if (fstat(fd, &status) != 0) refused = errno;
  else if (S_ISDIR(status.st_mode)) refused = EISDIR;
  else if (!S_ISREG(status.st_mode) &&
           !(acceptsStreams && (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)))) {
    refused = EINVAL;
  } else if (!throughProcess && isStrangersPipe(status)) {
    // A pipe a process holds (the standard output of a pipeline, reached
    // through /dev/stdout) is whoever made the pipeline's, and no plant.
    refused = EACCES;
  }
  if (refused != 0) {
    ::close(fd);
    errno = refused;
    return -1;
  }
  return fd;
}

int openOnlyName(const char* path, int flags, struct stat& status) {
  int fd = openChecked(path, (flags & ~O_TRUNC) | O_NOFOLLOW, status);
  if (fd < 0) return -1;
  int refused = 0;
  if (status.st_nlink > 1) refused = EMLINK;
  else if ((flags & O_TRUNC) != 0 && ftruncate(fd, 0) != 0) refused = errno;
  if (refused != 0) {
    ::close(fd);
    errno = refused;
    return -1;
  }
  return fd;
}

}  // namespace platform
