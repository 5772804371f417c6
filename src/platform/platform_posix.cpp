// POSIX implementation of the platform layer.
//
// How the system's rules are carried over to POSIX:
// - paths use "/" and there are no drives: selecting a drive does nothing;
// - the program's own path is the running executable's real path
//   (/proc/self/exe);
// - environment names match without regard to ASCII case: an exact-case
//   name first, else the first variable whose name matches ignoring case;
// - text streams write "\n" as the line end (the Windows build writes CRLF)
//   and read LF and CRLF files alike;
// - the text for an error number is strerror's;
// - the message search returns regular files only and does not follow
//   symbolic links: a netmail directory is fed from outside, and a link
//   named like a message must not let a message file stand for any file on
//   the system;
// - the file-status check matches the last path component without regard
//   to ASCII case, preferring an exact-case match, as the file systems the
//   program was made for did.

#include "platform/platform.h"
#include "platform/ascii_case.h"
#include "platform/platform_rules.h"
#include "platform/error_tap.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <csignal>
#include <stdio_ext.h>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

extern char** environ;

namespace platform {

const char pathSeparator = '/';
const std::string_view pathSeparators = "/";
const int movedTargetError = ESTALE;
const std::string_view textLineEnd = "\n";

namespace {

std::string directoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

struct tDirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using tDirHandle = std::unique_ptr<DIR, tDirCloser>;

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

void syncDirectory(const std::string& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    ::close(fd);
  }
}

// Where a chain of links ends when its last file does not exist yet, so
// that writing creates that file, as an open for writing through the link
// would. Gives up after as many links as the system itself follows.
std::string followDanglingLink(const std::string& link) {
  std::string path = link;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    std::vector<char> buffer(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : PATH_MAX) + 1);
    ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size() - 1);
    if (length <= 0) return path;
    std::string next(buffer.data(), static_cast<std::size_t>(length));
    if (next[0] != '/') {
      std::size_t slash = path.rfind('/');
      if (slash != std::string::npos) next = path.substr(0, slash + 1) + next;
    }
    path = next;
  }
  return path;
}

}  // namespace

// ---------------------------------------------------------------- streams

namespace {

// The program's stream modes and what each asks of the system.
struct tStreamMode {
  std::string_view mode;
  int flags;
  const char* streamMode;
};

constexpr tStreamMode streamModes[] = {
    {"rt", O_RDONLY, "r"},
    {"wt", O_WRONLY | O_CREAT | O_TRUNC, "w"},
    // The report file, emptied only when the report is written.
    {"wt keep", O_WRONLY | O_CREAT, "w"},
    {"at", O_WRONLY | O_CREAT | O_APPEND, "a"},
    {"rb", O_RDONLY, "rb"},
    {"wb", O_WRONLY | O_CREAT | O_TRUNC, "wb"},
    {"r+b", O_RDWR, "r+b"},
};

}  // namespace

std::FILE* streamOfDescriptor(int fd, const char* streamMode) {
  std::FILE* stream = fdopen(fd, streamMode);
  if (stream == nullptr) {
    int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return stream;
}

namespace {

std::int64_t modifiedNanosecondsOf(const struct stat& status) {
  return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
}

// Opens without waiting (a FIFO without a partner would hang the run) and
// takes only a regular file, or, when streams are accepted, a terminal, a
// pipe, a socket or a device too. A directory opens for reading here but
// is no file: the configuration would read as empty and the database as a
// wrong file, where the systems the program was made for refuse to open it.
// The descriptor, or -1 with the error number set.
int openChecked(const char* path, int flags, struct stat& status, bool acceptsStreams = false) {
  int fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return -1;
  int refused = 0;
  if (fstat(fd, &status) != 0) refused = errno;
  else if (S_ISDIR(status.st_mode)) refused = EISDIR;
  else if (!S_ISREG(status.st_mode) &&
           !(acceptsStreams && (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)))) {
    refused = EINVAL;
  }
  if (refused != 0) {
    ::close(fd);
    errno = refused;
    return -1;
  }
  return fd;
}

}  // namespace

bool tFile::openFile(const std::string& path, std::string_view mode, bool followLinks) {
  close();
  const tStreamMode* found = findStreamMode(streamModes, mode);
  if (found == nullptr || (!followLinks && (found->flags & O_CREAT) != 0)) {
    errno = EINVAL;
    return false;
  }
  // Only the report may go to a terminal, a pipe or a device.
  const bool reportStream = mode.substr(0, 2) == "wt" && followLinks;
  struct stat status {};
  int fd = openChecked(path.c_str(), found->flags | (followLinks ? 0 : O_NOFOLLOW), status, reportStream);
  if (fd < 0) return false;
  // From here on writes wait as usual.
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    int refused = errno;
    ::close(fd);
    errno = refused;
    return false;
  }
  return adopt(fd, found->streamMode, mode.find('t') != std::string_view::npos);
}

bool tFile::open(const std::string& path, std::string_view mode) { return openFile(path, mode, true); }

bool tFile::openNoFollow(const std::string& path, std::string_view mode) { return openFile(path, mode, false); }

bool tFile::openReport(const std::string& path) { return openFile(path, "wt keep", true); }

bool tFile::seek(std::uint64_t offset) {
  if (stream_ == nullptr || offset > static_cast<std::uint64_t>(LONG_MAX)) return false;
  return fseeko(stream_, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool tFile::sync() { return flush() && fsync(fileno(stream_)) == 0; }

bool tFile::truncate(std::uint64_t size) {
  if (stream_ == nullptr) return false;
  // After a failed write the buffer holds bytes that will never reach the
  // file; they are dropped, so cutting the file back removes every trace.
  if (error_ != 0) {
    __fpurge(stream_);
  } else if (!flush()) {
    return false;
  }
  return ftruncate(fileno(stream_), static_cast<off_t>(size)) == 0;
}

std::optional<tFileStamp> tFile::stamp() {
  struct stat status {};
  if (stream_ == nullptr || fstat(fileno(stream_), &status) != 0) return std::nullopt;
  tFileStamp seen;
  seen.size = static_cast<std::uint64_t>(status.st_size);
  seen.modifiedNanoseconds = modifiedNanosecondsOf(status);
  return seen;
}

bool tFile::discardContent() {
  struct stat status {};
  if (stream_ == nullptr || fstat(fileno(stream_), &status) != 0) return false;
  if (!S_ISREG(status.st_mode)) return true;
  return flush() && ftruncate(fileno(stream_), 0) == 0 && std::fseek(stream_, 0, SEEK_SET) == 0;
}

std::optional<std::uint64_t> tFile::size() {
  struct stat status {};
  if (!flush() || fstat(fileno(stream_), &status) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_size);
}

// --------------------------------------------------------------- files

bool removeFile(const std::string& path) { return unlink(path.c_str()) == 0; }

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
  bool exists = stat(target_.c_str(), &status) == 0;
  if (exists && S_ISDIR(status.st_mode)) {
    errno = EISDIR;
    return false;
  }
  std::size_t slash = target_.rfind('/');
  std::string directory = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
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

// ---------------------------------------------------------- directories

tNameList listMessageFiles() {
  tNameList names;
  tDirHandle dir(opendir("."));
  if (!dir) return names;
  int dirFd = dirfd(dir.get());
  while (dirent* entry = readdir(dir.get())) {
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
  const tNameList names = listMessageFiles();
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

int moveIntoPlace(const std::string& temporary, const std::string& target) {
  if (rename(temporary.c_str(), target.c_str()) != 0) return errno;
  syncDirectory(directoryOf(target));
  return 0;
}

// --------------------------------------------------------------- program

long processId() { return static_cast<long>(getpid()); }

std::string programPath(const char* argumentZero) {
  std::vector<char> buffer(PATH_MAX + 1);
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length > 0) return std::string(buffer.data(), static_cast<std::size_t>(length));
  if (argumentZero != nullptr) {
    if (char* resolved = realpath(argumentZero, nullptr)) {
      std::string path = resolved;
      std::free(resolved);
      return path;
    }
    return argumentZero;
  }
  return std::string();
}

// The build names the system configuration directory; a build that does not
// gets the usual one of programs installed under /usr/local.
#ifndef TARNWICK_SYSCONFDIR
#define TARNWICK_SYSCONFDIR "/usr/local/etc"
#endif

std::vector<std::string> conventionalConfigurationFiles(std::string_view program, std::string_view fileName) {
  std::vector<std::string> files;
  const std::string inProgramDirectory = "/" + std::string(program) + "/" + std::string(fileName);
  // The base directory specification's names are case-sensitive, and it
  // ignores a relative XDG_CONFIG_HOME.
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (configHome != nullptr && configHome[0] == '/') {
    files.push_back(configHome + inProgramDirectory);
  } else if (home != nullptr && home[0] != '\0') {
    files.push_back(std::string(home) + "/.config" + inProgramDirectory);
  }
  files.push_back(std::string(TARNWICK_SYSCONFDIR) + "/" + std::string(fileName));
  return files;
}

std::optional<std::string> environmentValue(std::string_view name) {
  // No variable's name holds "=" or a NUL byte; the system's own lookup
  // would take such a name as a shorter one.
  if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string exact(name);
  if (const char* value = std::getenv(exact.c_str())) return std::string(value);
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view variable = *entry;
    std::size_t equals = variable.find('=');
    if (equals == std::string_view::npos) continue;
    if (equalsIgnoringCase(variable.substr(0, equals), name)) return std::string(variable.substr(equals + 1));
  }
  return std::nullopt;
}

// ------------------------------------------------------------------ time

tCalendarTime localNow() { return localTime(static_cast<std::int64_t>(std::time(nullptr))); }

tCalendarTime localTime(std::int64_t seconds) {
  std::time_t when = static_cast<std::time_t>(seconds);
  std::tm fields{};
  localtime_r(&when, &fields);
  return fromTm(fields);
}

std::int64_t currentSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::int64_t steadyMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

tCalendarTime universalTime(std::int64_t seconds) {
  std::time_t when = static_cast<std::time_t>(seconds);
  std::tm fields{};
  gmtime_r(&when, &fields);
  return fromTm(fields);
}

namespace {

std::int64_t universalOfFields(const std::tm& fields) {
  return daysFromCivil(std::int64_t{fields.tm_year} + 1900, fields.tm_mon + 1, fields.tm_mday) * 86400 +
         fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
}

long offsetAt(std::time_t when) {
  std::tm fields{};
  localtime_r(&when, &fields);
  return fields.tm_gmtoff;
}

// mktime reads the status of the zone file on every call, a system call for
// every message date. Away from any change of the zone's offset, local time
// is universal time minus one fixed offset, which localtime_r (reading the
// zone once) gives; such a result is checked by converting it back. Times
// with unusual fields or near a change are left to mktime.
std::optional<std::int64_t> plainLocalSeconds(const tCalendarTime& time) {
  if (time.year < 1971 || time.year > 9999 || time.month < 1 || time.month > 13 || time.day < 1 ||
      time.day > 31 || time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59 ||
      time.second < 0 || time.second > 59) {
    return std::nullopt;
  }
  const int year = time.month == 13 ? time.year + 1 : time.year;
  const int month = time.month == 13 ? 1 : time.month;
  const std::int64_t universal =
      daysFromCivil(year, month, time.day) * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
  const auto guess = static_cast<std::time_t>(universal - offsetAt(static_cast<std::time_t>(universal)));
  constexpr std::time_t margin = 2 * 86400;
  const long offset = offsetAt(guess);
  if (offsetAt(guess - margin) != offset || offsetAt(guess + margin) != offset) return std::nullopt;
  const auto seconds = static_cast<std::time_t>(universal - offset);
  std::tm fields{};
  localtime_r(&seconds, &fields);
  if (universalOfFields(fields) != universal) return std::nullopt;
  return static_cast<std::int64_t>(seconds);
}

}  // namespace

std::optional<std::int64_t> localSeconds(const tCalendarTime& time) {
  if (std::optional<std::int64_t> plain = plainLocalSeconds(time)) return plain;
  // Fields come from parsed message dates; a year or month at the very end
  // of the int range cannot be shifted into the calendar's own fields.
  if (time.year < INT_MIN + 1900 || time.month == INT_MIN) return std::nullopt;
  std::tm fields = toTm(time);
  // mktime leaves tm_wday alone when it fails; -1 is also a valid result.
  fields.tm_wday = -1;
  tzset();
  std::time_t seconds = mktime(&fields);
  if (seconds == static_cast<std::time_t>(-1) && fields.tm_wday == -1) return std::nullopt;
  return static_cast<std::int64_t>(seconds);
}

// --------------------------------------------------------------- profile
//
// The profile stands in for the OS/2 user profile: a small file of lines
// "application<TAB>key<TAB>hex bytes". It lives at $USER_INI when that is
// set, else at ${XDG_STATE_HOME:-$HOME/.local/state}/tarnwick/profile.

namespace {

std::optional<std::string> profilePath() {
  if (const char* explicitPath = std::getenv("USER_INI"); explicitPath != nullptr && *explicitPath != '\0') {
    return std::string(explicitPath);
  }
  std::string stateHome;
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg != '\0') {
    stateHome = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    stateHome = std::string(home) + "/.local/state";
  } else {
    return std::nullopt;
  }
  return stateHome + "/tarnwick/profile";
}

struct tProfileEntry {
  std::string application;
  std::string key;
  std::string value;
};

std::vector<tProfileEntry> readProfile(const std::string& path) {
  std::vector<tProfileEntry> entries;
  tFile file;
  if (!file.open(path, "rb")) return entries;
  std::string line;
  std::string pending;
  // Lines of any length: readLine gives pieces, which are joined here.
  while (file.readLine(line, 4096)) {
    pending += line;
    if (pending.back() != '\n') continue;
    pending.pop_back();
    std::size_t first = pending.find('\t');
    std::size_t second = first == std::string::npos ? first : pending.find('\t', first + 1);
    if (second != std::string::npos) {
      tProfileEntry entry{pending.substr(0, first), pending.substr(first + 1, second - first - 1), {}};
      std::string_view hex = std::string_view(pending).substr(second + 1);
      bool valid = hex.size() % 2 == 0;
      for (std::size_t i = 0; valid && i < hex.size(); i += 2) {
        auto digit = [](char c) -> int {
          if (c >= '0' && c <= '9') return c - '0';
          if (c >= 'A' && c <= 'F') return c - 'A' + 10;
          if (c >= 'a' && c <= 'f') return c - 'a' + 10;
          return -1;
        };
        int high = digit(hex[i]), low = digit(hex[i + 1]);
        if (high < 0 || low < 0) valid = false;
        else entry.value.push_back(static_cast<char>(high * 16 + low));
      }
      if (valid) entries.push_back(std::move(entry));
    }
    pending.clear();
  }
  return entries;
}

}  // namespace

std::optional<std::size_t> queryProfileData(std::string_view application, std::string_view key,
                                            void* data, std::size_t size) {
  std::optional<std::string> path = profilePath();
  if (!path) return std::nullopt;
  for (const tProfileEntry& entry : readProfile(*path)) {
    if (entry.application == application && entry.key == key) {
      std::size_t length = std::min(size, entry.value.size());
      std::memcpy(data, entry.value.data(), length);
      return length;
    }
  }
  return std::nullopt;
}

bool writeProfileData(std::string_view application, std::string_view key, const void* data,
                      std::size_t size) {
  if (application.find_first_of("\t\n") != std::string_view::npos ||
      key.find_first_of("\t\n") != std::string_view::npos) {
    return false;
  }
  std::optional<std::string> path = profilePath();
  if (!path) return false;
  if (!makeDirectories(directoryOf(*path))) return false;
  std::vector<tProfileEntry> entries = readProfile(*path);
  std::string value(static_cast<const char*>(data), size);
  bool replaced = false;
  for (tProfileEntry& entry : entries) {
    if (entry.application == application && entry.key == key) {
      entry.value = value;
      replaced = true;
    }
  }
  if (!replaced) entries.push_back({std::string(application), std::string(key), value});

  std::string content;
  static const char hexDigits[] = "0123456789ABCDEF";
  for (const tProfileEntry& entry : entries) {
    content += entry.application + '\t' + entry.key + '\t';
    for (unsigned char byte : entry.value) {
      content.push_back(hexDigits[byte >> 4]);
      content.push_back(hexDigits[byte & 15]);
    }
    content.push_back('\n');
  }
  tReplacement replacement;
  if (!replacement.begin(*path)) return false;
  if (!replacement.file().write(content)) return false;
  return replacement.commit() == 0;
}

// ----------------------------------------------------------- run control

void ignoreFileSizeLimitSignal() { std::signal(SIGXFSZ, SIG_IGN); }

std::int64_t currentNanoseconds() {
  timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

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

std::optional<std::string> canonicalPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::string result = real;
  std::free(real);
  return result;
}

void endProcessAtOnce() { std::raise(SIGKILL); }

void pauseMilliseconds(long milliseconds) {
  timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000};
  nanosleep(&pause, nullptr);
}

// ---------------------------------------------------------- scan files

namespace {

// The descriptor a tSystemFile holds on this system.
int descriptorOf(tSystemFile file) { return static_cast<int>(file); }

int closeDescriptor(tSystemFile& file) {
  if (file == closedFile) return 0;
  int result = ::close(descriptorOf(file));
  file = closedFile;
  return result == 0 ? 0 : errno;
}

}  // namespace

tMessageFile::~tMessageFile() { close(); }

bool tMessageFile::open(const char* name, bool writable, bool* leaveAccessTime) {
  close();
  struct stat status {};
  const int flags = (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW;
  const bool leave = leaveAccessTime != nullptr && *leaveAccessTime;
  int fd = openChecked(name, flags | (leave ? O_NOATIME : 0), status);
  // Refused for a file the run's user does not own: asked no more.
  if (fd < 0 && leave && errno == EPERM) {
    fd = openChecked(name, flags, status);
    if (fd >= 0) *leaveAccessTime = false;
  }
  if (fd < 0) return false;
  file_ = fd;
  size_ = static_cast<std::uint64_t>(status.st_size);
  modifiedNanoseconds_ = modifiedNanosecondsOf(status);
  return true;
}

std::size_t tMessageFile::readOnce(std::uint64_t offset, void* data, std::size_t size) {
  if (file_ == closedFile || offset > static_cast<std::uint64_t>(LONG_MAX)) return 0;
  for (;;) {
    ssize_t got = pread(descriptorOf(file_), data, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }
}

bool tMessageFile::writeAt(std::uint64_t offset, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    if (file_ == closedFile || offset > static_cast<std::uint64_t>(LONG_MAX)) return false;
    ssize_t put = pwrite(descriptorOf(file_), bytes, size, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = EIO;
      return false;
    }
    bytes += put;
    size -= static_cast<std::size_t>(put);
    offset += static_cast<std::uint64_t>(put);
  }
  return true;
}

bool tMessageFile::truncate(std::uint64_t size) {
  return file_ != closedFile && size <= static_cast<std::uint64_t>(LONG_MAX) &&
         ftruncate(descriptorOf(file_), static_cast<off_t>(size)) == 0;
}

int tMessageFile::close() { return closeDescriptor(file_); }

tAppendLog::~tAppendLog() { close(); }

bool tAppendLog::open(const std::string& path) {
  close();
  struct stat status {};
  const int fd = openChecked(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, status);
  if (fd < 0) return false;
  file_ = fd;
  return true;
}

bool tAppendLog::append(std::string_view line) {
  if (file_ == closedFile) {
    errno = EBADF;
    return false;
  }
  const int fd = descriptorOf(file_);
  std::size_t written = 0;
  while (written < line.size()) {
    ssize_t put = ::write(fd, line.data() + written, line.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A line cut short by a full disk or the size limit is taken back out.
      int error = put < 0 ? errno : EIO;
      struct stat status {};
      const auto taken = static_cast<off_t>(written);
      if (taken > 0 && fstat(fd, &status) == 0 && status.st_size >= taken) {
        if (ftruncate(fd, status.st_size - taken) != 0) error = errno;
      }
      errno = error;
      return false;
    }
    written += static_cast<std::size_t>(put);
  }
  return true;
}

int tAppendLog::close() { return closeDescriptor(file_); }

}  // namespace platform
