// Replacements on POSIX: the temporary file made by mkstemp with the old
// file's mode and, where the system allows it, its owner, and held locked
// (flock) until the move; the move by rename(2), the directory synced
// after it.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/platform_rules.h"
#include "platform/replacement.h"
#include "platform/system_posix.h"

namespace platform {

const int movedTargetError = ESTALE;
const int linkRefusedError = ELOOP;

bool isLinkEntry(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Links followed to the final entry, made absolute; a dangling link leads
// to where it points, so that writing creates that file. Another user's
// link is not followed: its own entry is the target.
std::string replacementTarget(const std::string& target) {
  if (!isLinkEntry(target)) return target;
  std::string followed = followDanglingLink(target);
  if (!isLinkEntry(followed)) {
    if (char* real = realpath(followed.c_str(), nullptr)) {
      followed = real;
      std::free(real);
    }
  }
  return followed;
}

void closeHold(std::intptr_t& hold) {
  if (hold >= 0) ::close(static_cast<int>(hold));
  hold = -1;
}

namespace {

// Whether the name in the directory still holds the open file.
bool nameHolds(int dirFd, const char* name, int fd) {
  struct stat named {}, opened {};
  return fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &opened) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// A new temporary file from pattern (ending in "XXXXXX"), locked through a
// second descriptor, hold, that keeps the lock when the stream is closed:
// a removal of leftovers takes only files nobody holds locked. Made anew
// when such a removal took the file between its creation and the lock. On
// a file system without flock the file stays unlocked, as it always was.
int createHeldTemporary(const std::string& pattern, std::string& path, std::intptr_t& hold) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int fd = mkstemp(buffer.data());
    if (fd < 0) return -1;
    int held = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (held < 0) {
      int saved = errno;
      unlink(buffer.data());
      ::close(fd);
      errno = saved;
      return -1;
    }
    const bool taken = flock(held, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
    if (taken && nameHolds(AT_FDCWD, buffer.data(), fd)) {
      path = buffer.data();
      hold = held;
      return fd;
    }
    if (nameHolds(AT_FDCWD, buffer.data(), fd)) unlink(buffer.data());
    ::close(held);
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

bool tReplacement::createTemporary() {
  struct stat status {};
  if (lstat(target_.c_str(), &status) == 0) {
    // Only a file is replaced: a page named /dev/null must not turn the
    // device into a file of this run's, nor a FIFO or a socket into one.
    // A link in the entry's place is an entry to replace (the copy beside
    // a pinned file).
    if (S_ISDIR(status.st_mode) || (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode))) {
      errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
      return false;
    }
  }
  // The model's owner and mode, never those of a file a link put at its
  // name leads to.
  bool exists = lstat(model_.c_str(), &status) == 0 && !S_ISLNK(status.st_mode);
  if (exists && S_ISDIR(status.st_mode)) {
    errno = EISDIR;
    return false;
  }
  // Beside the model, which lies in the target's directory.
  std::size_t slash = model_.rfind('/');
  std::string directory = slash == std::string::npos ? std::string() : model_.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? model_ : model_.substr(slash + 1);
  std::string pattern = directory + temporaryPrefix(name) + std::string(temporarySuffixBytes, 'X');
  int fd = createHeldTemporary(pattern, temporary_, hold_);
  if (fd < 0) return false;
  mode_t mode = 0;
  if (exists) {
    // The permission bits only: a set-user-ID file planted at the name
    // must not make root's new file a program that runs as its owner.
    mode = status.st_mode & 0777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
    giveToDirectoryOwner(fd, AT_FDCWD, temporary_.c_str());
  }
  // The new file takes the old one's owner where the system allows it, so a
  // run as root does not take the database away from the user who owns it.
  if (exists) {
    // Not allowed for an ordinary user, who then owns the new file.
    int kept = fchown(fd, status.st_uid, status.st_gid);
    (void)kept;
  }
  fchmod(fd, mode);
  if (!file_.adopt(fd, "wb", false)) {
    int saved = errno;
    unlink(temporary_.c_str());
    temporary_.clear();
    release();
    errno = saved;
    return false;
  }
  return true;
}

namespace {

// Removes the temporary file name of the directory unless a living
// replacement holds it locked. One that cannot even be opened for the
// test is taken for a leftover, as a killed replacement leaves it.
void removeUnlessHeld(int dirFd, const char* name) {
  int fd = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    unlinkat(dirFd, name, 0);
    return;
  }
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  if (!held && nameHolds(dirFd, name, fd)) unlinkat(dirFd, name, 0);
  ::close(fd);
}

}  // namespace

void removeStaleReplacements(const std::string& target, tLinks links) {
  std::string resolved = links == tLinks::followed ? replacementTarget(target) : target;
  std::size_t slash = resolved.rfind('/');
  std::string directory = slash == std::string::npos ? std::string(".") : resolved.substr(0, slash + 1);
  std::string prefix = temporaryPrefix(slash == std::string::npos ? resolved : resolved.substr(slash + 1));
  tDirHandle dir(opendir(directory.c_str()));
  if (!dir) return;
  int dirFd = dirfd(dir.get());
  std::vector<std::string> stale;
  while (dirent* entry = readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name.size() != prefix.size() + temporarySuffixBytes || name.substr(0, prefix.size()) != prefix) continue;
    struct stat status {};
    if (fstatat(dirFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) continue;
    stale.emplace_back(name);
  }
  for (const std::string& name : stale) removeUnlessHeld(dirFd, name.c_str());
}

// Every link on the way resolved, the directories included; a missing final
// entry (or one a dangling link leads to) is kept by name in its resolved
// directory.
std::string resolveFully(const std::string& path) {
  // The last component's links first: only the run's own and root's are
  // followed (another user's link stays the entry resolved).
  std::string target = followDanglingLink(path);
  if (!isLinkEntry(target)) {
    if (char* real = realpath(target.c_str(), nullptr)) {
      std::string result = real;
      std::free(real);
      return result;
    }
  }
  std::size_t slash = target.rfind('/');
  std::string directory = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (char* real = realpath(directory.c_str(), nullptr)) {
    std::string result = real;
    std::free(real);
    if (result.back() != '/') result.push_back('/');
    return result + name;
  }
  return fullPath(target).value_or(target);
}

tEntryIdentity identityOf(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return {};
  return {true, static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

int moveIntoPlace(const std::string& temporary, const std::string& target) {
  if (rename(temporary.c_str(), target.c_str()) != 0) return errno;
  syncDirectory(directoryOf(target));
  return 0;
}

}  // namespace platform
