// Directories and paths on POSIX: paths use "/" and there are no drives,
// so selecting a drive does nothing. The message search returns regular
// files only and does not follow symbolic links: a netmail directory is fed
// from outside, and a link named like a message must not let a message
// file stand for any file on the system. The file-status check matches the
// last path component without regard to ASCII case, preferring an
// exact-case match, as the file systems the program was made for did.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/directory.h"
#include "platform/platform_rules.h"
#include "platform/system_posix.h"

namespace platform {

const char pathSeparator = '/';
const std::string_view pathSeparators = "/";

bool removeFile(const std::string& path) { return unlink(path.c_str()) == 0; }

int createAccessError(const std::string& directory) {
  struct stat status {};
  if (stat(directory.c_str(), &status) != 0) return errno;
  if (!S_ISDIR(status.st_mode)) return ENOTDIR;
  return access(directory.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

namespace {

int lockAccessError(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISLNK(status.st_mode)) return ELOOP;
  if (S_ISDIR(status.st_mode)) return EISDIR;
  if (!S_ISREG(status.st_mode)) return EINVAL;
  if (status.st_nlink > 1) return EMLINK;
  return access(path.c_str(), R_OK) == 0 ? 0 : errno;
}

}  // namespace

int writeAccessError(const std::string& path, tOpening opening) {
  if (opening == tOpening::lock) return lockAccessError(path);
  struct stat status {};
  if (lstat(path.c_str(), &status) == 0) {
    if (S_ISLNK(status.st_mode) && opening == tOpening::onlyName) return ELOOP;
    if (S_ISREG(status.st_mode) && status.st_nlink > 1 && opening == tOpening::onlyName) return EMLINK;
  }
  // Only the run's own links and root's lead on; the open refuses another
  // user's.
  const std::string reached = followDanglingLink(path);
  if (lstat(reached.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) return ELOOP;
  const bool streamsAllowed = opening == tOpening::report;
  if (stat(path.c_str(), &status) != 0) {
    if (errno != ENOENT) return errno;
    // A dangling link is written where it points.
    return createAccessError(directoryOf(reached));
  }
  if (S_ISDIR(status.st_mode)) return EISDIR;
  if (!S_ISREG(status.st_mode) &&
      !(streamsAllowed && (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)))) {
    return EINVAL;
  }
  if (isStrangersPipe(status)) return EACCES;
  return access(path.c_str(), W_OK) == 0 ? 0 : errno;
}

std::optional<std::string> findRegularFile(const std::string& path) {
  if (path.empty() || path.find_first_of("*?") != std::string::npos) return std::nullopt;
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) {
    if (S_ISREG(status.st_mode)) return path;
  }
  std::size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return std::nullopt;

  tDirHandle dir(opendir(directory.c_str()));
  if (!dir) return std::nullopt;
  std::vector<std::string> candidates;
  while (dirent* entry = readdir(dir.get())) {
    if (equalsIgnoringCase(entry->d_name, name)) candidates.emplace_back(entry->d_name);
  }
  std::sort(candidates.begin(), candidates.end());
  for (const std::string& candidate : candidates) {
    std::string found = prefix + candidate;
    if (stat(found.c_str(), &status) == 0 && S_ISREG(status.st_mode)) return found;
  }
  return std::nullopt;
}

tNameList listMessageFiles(int& error) {
  tNameList names;
  error = 0;
  tDirHandle dir(opendir("."));
  if (!dir) {
    error = errno;
    return names;
  }
  int dirFd = dirfd(dir.get());
  for (;;) {
    // The end of the directory and a failed read both give no entry.
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (entry == nullptr) {
      error = errno;
      break;
    }
    std::string_view name = entry->d_name;
    if (!endsWithIgnoringCase(name, ".msg")) continue;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat status {};
      if (fstatat(dirFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) continue;
    } else if (entry->d_type != DT_REG) {
      continue;
    }
    names.add(name);
  }
  names.sort();
  return names;
}

std::vector<tDirEntry> findMessageFiles() {
  int error = 0;
  const tNameList names = listMessageFiles(error);
  std::vector<tDirEntry> entries;
  entries.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    struct stat status {};
    if (fstatat(AT_FDCWD, names.name(i), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) continue;
    entries.push_back({names.name(i), static_cast<std::uint64_t>(status.st_size)});
  }
  return entries;
}

std::optional<std::string> currentDirectory() {
  std::vector<char> buffer(256);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

bool changeDirectory(const std::string& path) { return !path.empty() && chdir(path.c_str()) == 0; }

std::optional<std::string> fullPath(const std::string& path) {
  if (path.empty()) return std::nullopt;
  if (path[0] == '/') return path;
  std::optional<std::string> current = currentDirectory();
  if (!current) return std::nullopt;
  if (current->back() != '/') current->push_back('/');
  return *current + path;
}

void selectDrive(int) {
  // POSIX has no drives.
}

std::size_t driveLength(std::string_view) { return 0; }

std::optional<std::string> canonicalPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::string result = real;
  std::free(real);
  return result;
}


// Makes a directory and its parents; existing ones are fine.
bool makeDirectories(const std::string& path) {
  if (path.empty()) return false;
  for (std::size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos == path.size() || path[pos] == '/') {
      std::string part = path.substr(0, pos);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace platform
