// Replacements on POSIX: the temporary file made by mkstemp with the old
// file's mode and, where the system allows it, its owner; the move by
// rename(2), the directory synced after it.

#include <fcntl.h>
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

// Links followed to the final entry, made absolute; a dangling link leads
// to where it points, so that writing creates that file.
std::string replacementTarget(const std::string& target) {
  std::string resolved = target;
  struct stat status {};
  if (lstat(target.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    if (char* real = realpath(target.c_str(), nullptr)) {
      resolved = real;
      std::free(real);
    } else {
      resolved = followDanglingLink(target);
    }
  }
  return resolved;
}

bool tReplacement::createTemporary() {
  struct stat status {};
  if (lstat(target_.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    errno = EISDIR;
    return false;
  }
  bool exists = stat(model_.c_str(), &status) == 0;
  if (exists && S_ISDIR(status.st_mode)) {
    errno = EISDIR;
    return false;
  }
  // Beside the model, which lies in the target's directory.
  std::size_t slash = model_.rfind('/');
  std::string directory = slash == std::string::npos ? std::string() : model_.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? model_ : model_.substr(slash + 1);
  std::string pattern = directory + temporaryPrefix(name) + std::string(temporarySuffixBytes, 'X');
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  int fd = mkstemp(buffer.data());
  if (fd < 0) return false;
  temporary_ = buffer.data();
  mode_t mode = 0;
  if (exists) {
    mode = status.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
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
    errno = saved;
    return false;
  }
  return true;
}

void removeStaleReplacements(const std::string& target) {
  std::string resolved = replacementTarget(target);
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
  for (const std::string& name : stale) unlinkat(dirFd, name.c_str(), 0);
}

// Every link on the way resolved, the directories included; a missing final
// entry (or one a dangling link leads to) is kept by name in its resolved
// directory.
std::string resolveFully(const std::string& path) {
  if (char* real = realpath(path.c_str(), nullptr)) {
    std::string result = real;
    std::free(real);
    return result;
  }
  std::string target = followDanglingLink(path);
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
