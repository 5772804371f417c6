// Windows NT implementation of the platform layer.
//
// How the system's rules are carried over to Windows:
// - paths use the backslash and may begin with a drive; "/" is taken as a
//   separator too, as the system itself takes it;
// - streams are opened with CreateFileA and handed to the run time as a
//   binary stream; text streams write "\n" as CRLF themselves and read LF
//   and CRLF files alike, so a Ctrl-Z in a text file is an ordinary byte;
// - error numbers are the run time's (errno values); the system's error
//   codes are translated, so errorText gives the run time's message text;
// - the message search returns every "*.msg" entry but those whose only
//   attribute is that of a directory; names that match only through their
//   short 8.3 alias (1.MSGX seen as 1~1.MSG) are left out;
// - message files are opened without following reparse points: a
//   symbolic link or junction named *.msg, a directory or a device is
//   passed over; the scan reads and stamps them through a handle of its
//   own, at offsets (ReadFile, WriteFile with OVERLAPPED positions);
// - the statistics log kept open by the scan writes CRLF line ends, the
//   same bytes as a text stream, each line in one write at the end;
// - with TZ set, local time follows TZ through the run time; without it,
//   the system's time-zone settings decide;
// - there is no user profile: the run record is not kept.

#include "platform/platform.h"
#include "platform/ascii_case.h"
#include "platform/platform_rules.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>

namespace platform {

const char pathSeparator = '\\';
const std::string_view pathSeparators = "\\/";
// Windows has no ESTALE; the target is taken for busy.
const int movedTargetError = EBUSY;
const std::string_view textLineEnd = "\r\n";

namespace {

constexpr bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The system's error codes that the program meets, as run-time numbers.
int errorNumberOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_NO_MORE_FILES:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CURRENT_DIRECTORY:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    default:
      return EIO;
  }
}

// Sets errno from the system's last error and gives false, for the
// failure paths.
bool failWithSystemError() {
  errno = errorNumberOf(GetLastError());
  return false;
}

bool isDirectoryAttribute(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

struct tFindCloser {
  HANDLE handle;
  ~tFindCloser() {
    if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
  }
};

// A handle that is closed unless it was handed on.
struct tHandleOwner {
  HANDLE handle;
  ~tHandleOwner() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  HANDLE release() {
    HANDLE released = handle;
    handle = INVALID_HANDLE_VALUE;
    return released;
  }
};

// A text that a service writes into a buffer of the caller's: the service
// gives the length written, or the size it needs when the buffer is too
// small (GetModuleFileNameA gives the buffer's size then), or 0 on failure.
std::optional<std::string> textFromService(const std::function<DWORD(char*, DWORD)>& service) {
  std::string buffer(MAX_PATH, '\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    DWORD length = service(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.assign(std::max<std::size_t>(length + 1, buffer.size() * 2), '\0');
  }
  return std::nullopt;
}

constexpr std::int64_t fileTimeTicksPerSecond = 10000000;
// 1601-01-01 to 1970-01-01 in seconds.
constexpr std::int64_t fileTimeEpochSeconds = 11644473600;

// Nanoseconds since 1970 of a time in 100-nanosecond ticks since 1601.
std::int64_t nanosecondsOf(const FILETIME& time) {
  std::int64_t ticks =
      static_cast<std::int64_t>(static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime);
  return (ticks - fileTimeEpochSeconds * fileTimeTicksPerSecond) * 100;
}

// Why CreateFileA could not open path: a directory cannot be opened as a
// file, which is said as POSIX says it.
int openFailureError(const std::string& path) {
  DWORD code = GetLastError();
  return code == ERROR_ACCESS_DENIED && isDirectoryAttribute(GetFileAttributesA(path.c_str())) ? EISDIR
                                                                                              : errorNumberOf(code);
}

// Takes an opened handle as a file when it is a file on disk, neither
// a directory nor a reparse point opened as itself, and, for writing, not
// read-only (which Windows enforces for every user, and wine run as root
// would not). The information is the file's; false (errno set) otherwise.
bool takeDiskFile(const tHandleOwner& file, bool writes, BY_HANDLE_FILE_INFORMATION& information) {
  int refused = 0;
  if (GetFileType(file.handle) != FILE_TYPE_DISK) {
    refused = EINVAL;
  } else if (!GetFileInformationByHandle(file.handle, &information)) {
    refused = errorNumberOf(GetLastError());
  } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    refused = EISDIR;
  } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    refused = EINVAL;
  } else if (writes && (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    refused = EACCES;
  }
  if (refused == 0) return true;
  errno = refused;
  return false;
}

HANDLE handleOf(std::FILE* stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); }

std::string directoryPrefixOf(const std::string& path) {
  std::size_t last = path.find_last_of("\\/");
  if (last == std::string::npos) return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string();
  return path.substr(0, last + 1);
}

}  // namespace

// ---------------------------------------------------------------- streams

namespace {

// The program's stream modes and what each asks of CreateFileA.
struct tStreamMode {
  std::string_view mode;
  DWORD access;
  DWORD disposition;
  bool truncates;
  int runTimeFlags;
  const char* streamMode;
};

constexpr tStreamMode streamModes[] = {
    {"rt", GENERIC_READ, OPEN_EXISTING, false, _O_RDONLY, "rb"},
    {"wt", GENERIC_WRITE, OPEN_ALWAYS, true, 0, "wb"},
    {"wt keep", GENERIC_WRITE, OPEN_ALWAYS, false, 0, "wb"},
    {"at", FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS, false, _O_APPEND, "ab"},
    {"rb", GENERIC_READ, OPEN_EXISTING, false, _O_RDONLY, "rb"},
    {"wb", GENERIC_WRITE, OPEN_ALWAYS, true, 0, "wb"},
    {"r+b", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, false, 0, "r+b"},
};

// Every stream lets others read, write and rename the file meanwhile, as
// POSIX does: a reader must not stop the database from being replaced.
constexpr DWORD sharedWithAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

std::FILE* streamOfDescriptor(int fd, const char* streamMode) {
  std::FILE* stream = _fdopen(fd, streamMode);
  if (stream == nullptr) {
    int saved = errno;
    _close(fd);
    errno = saved;
  }
  return stream;
}

bool tFile::openFile(const std::string& path, std::string_view mode, bool followLinks) {
  close();
  const tStreamMode* found = findStreamMode(streamModes, mode);
  if (found == nullptr || (!followLinks && found->disposition != OPEN_EXISTING) || path.empty()) {
    errno = EINVAL;
    return false;
  }
  DWORD flags = FILE_ATTRIBUTE_NORMAL | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  tHandleOwner file{CreateFileA(path.c_str(), found->access, sharedWithAll, nullptr, found->disposition, flags, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) {
    errno = openFailureError(path);
    return false;
  }
  // Only a file on disk is a file: a device name (CON, NUL, COM1) is
  // refused, and a reparse point that was opened as itself is no message;
  // only the report may go to the console, a pipe or a device such as NUL.
  const bool reportStream = mode.substr(0, 2) == "wt" && followLinks;
  BY_HANDLE_FILE_INFORMATION information{};
  if ((!reportStream || GetFileType(file.handle) == FILE_TYPE_DISK) &&
      !takeDiskFile(file, (found->access & (GENERIC_WRITE | FILE_APPEND_DATA)) != 0, information)) {
    return false;
  }
  if (found->truncates && GetFileType(file.handle) == FILE_TYPE_DISK && !SetEndOfFile(file.handle)) {
    return failWithSystemError();
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.handle), found->runTimeFlags | _O_BINARY);
  if (fd < 0) return false;
  file.release();
  if (!adopt(fd, found->streamMode, mode.find('t') != std::string_view::npos)) return false;
  // A message file is written without a buffer, so that after a failed
  // write nothing is left over to reach the file when it is cut back.
  if (mode == "r+b") std::setvbuf(stream_, nullptr, _IONBF, 0);
  return true;
}

bool tFile::open(const std::string& path, std::string_view mode) { return openFile(path, mode, true); }

bool tFile::openNoFollow(const std::string& path, std::string_view mode) { return openFile(path, mode, false); }

bool tFile::openReport(const std::string& path) { return openFile(path, "wt keep", true); }

std::optional<tFileStamp> tFile::stamp() {
  BY_HANDLE_FILE_INFORMATION information{};
  if (stream_ == nullptr || !GetFileInformationByHandle(handleOf(stream_), &information)) return std::nullopt;
  tFileStamp seen;
  seen.size = static_cast<std::uint64_t>(information.nFileSizeHigh) << 32 | information.nFileSizeLow;
  seen.modifiedNanoseconds = nanosecondsOf(information.ftLastWriteTime);
  return seen;
}

bool tFile::discardContent() {
  if (stream_ == nullptr) return false;
  if (GetFileType(handleOf(stream_)) != FILE_TYPE_DISK) return true;
  return flush() && _chsize_s(_fileno(stream_), 0) == 0 && std::fseek(stream_, 0, SEEK_SET) == 0;
}

bool tFile::seek(std::uint64_t offset) {
  if (stream_ == nullptr || offset > static_cast<std::uint64_t>(LLONG_MAX)) return false;
  return _fseeki64(stream_, static_cast<long long>(offset), SEEK_SET) == 0;
}

bool tFile::sync() {
  if (!flush()) return false;
  // The standard handles may be a console or a pipe, which have nothing to
  // make durable.
  HANDLE handle = handleOf(stream_);
  if (GetFileType(handle) != FILE_TYPE_DISK) return true;
  return FlushFileBuffers(handle) ? true : failWithSystemError();
}

bool tFile::truncate(std::uint64_t size) {
  if (stream_ == nullptr || size > static_cast<std::uint64_t>(LLONG_MAX)) return false;
  // After a failed write a message stream has nothing buffered (it has no
  // buffer); cutting the file back removes every trace.
  if (error_ == 0 && !flush()) return false;
  int failed = _chsize_s(_fileno(stream_), static_cast<long long>(size));
  if (failed == 0) return true;
  errno = failed;
  return false;
}

std::optional<std::uint64_t> tFile::size() {
  LARGE_INTEGER bytes{};
  if (!flush()) return std::nullopt;
  if (!GetFileSizeEx(handleOf(stream_), &bytes)) {
    failWithSystemError();
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(bytes.QuadPart);
}

// --------------------------------------------------------------- files

bool removeFile(const std::string& path) { return DeleteFileA(path.c_str()) ? true : failWithSystemError(); }

std::optional<std::string> findRegularFile(const std::string& path) {
  // FindFirstFileA would take these as wildcards.
  if (path.empty() || path.find_first_of("*?") != std::string::npos) return std::nullopt;
  WIN32_FIND_DATAA found{};
  tFindCloser search{FindFirstFileA(path.c_str(), &found)};
  if (search.handle == INVALID_HANDLE_VALUE) return std::nullopt;
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
  // The name as the directory holds it, in its own letter case.
  std::size_t last = path.find_last_of("\\/:");
  return (last == std::string::npos ? std::string() : path.substr(0, last + 1)) + found.cFileName;
}

namespace {

// The full path of an open file, every link on the way resolved.
std::optional<std::string> finalPathOf(HANDLE file) {
  std::optional<std::string> final = textFromService([file](char* buffer, DWORD size) {
    return GetFinalPathNameByHandleA(file, buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  });
  // "\\?\C:\..." names the same file as "C:\..."; the short form keeps the
  // temporary name's directory usable for every service.
  if (final && final->rfind("\\\\?\\", 0) == 0 && final->size() > 6 && (*final)[5] == ':') final->erase(0, 4);
  return final;
}

// The file a symbolic link names, followed to its end, or the path itself
// when it is no link or the end cannot be found.
std::string finalPathOfLink(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return path;
  tHandleOwner file{CreateFileA(path.c_str(), 0, sharedWithAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) return path;
  return finalPathOf(file.handle).value_or(path);
}

}  // namespace

std::string replacementTarget(const std::string& target) { return finalPathOfLink(target); }

bool tReplacement::createTemporary() {
  if (isDirectoryAttribute(GetFileAttributesA(target_.c_str()))) {
    errno = EISDIR;
    return false;
  }
  std::string directory = directoryPrefixOf(target_);
  std::string name = target_.substr(directory.size());
  static const char hexDigits[] = "0123456789abcdef";
  unsigned seed = static_cast<unsigned>(GetCurrentProcessId()) * 2654435761u ^ static_cast<unsigned>(GetTickCount());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = directory + temporaryPrefix(name);
    unsigned value = seed + static_cast<unsigned>(attempt) * 40503u;
    for (std::size_t digit = 0; digit < temporarySuffixBytes; ++digit) {
      candidate.push_back(hexDigits[(value >> (4 * digit)) & 15]);
    }
    tHandleOwner file{CreateFileA(candidate.c_str(), GENERIC_READ | GENERIC_WRITE, sharedWithAll, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return failWithSystemError();
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.handle), _O_BINARY);
    if (fd < 0) {
      file.handle = INVALID_HANDLE_VALUE;
      DeleteFileA(candidate.c_str());
      return false;
    }
    file.release();
    temporary_ = candidate;
    if (!file_.adopt(fd, "wb", false)) {
      int saved = errno;
      DeleteFileA(temporary_.c_str());
      temporary_.clear();
      errno = saved;
      return false;
    }
    return true;
  }
  errno = EEXIST;
  return false;
}

int moveIntoPlace(const std::string& temporary, const std::string& target) {
  // Windows itself refuses to replace a read-only file; a wine run as root
  // would replace it all the same.
  DWORD attributes = GetFileAttributesA(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return EACCES;
  // One step that either leaves the old file whole or puts the new one in
  // its place, written through before the call returns.
  if (!MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return errorNumberOf(GetLastError());
  }
  return 0;
}

// The volume and file index of what an entry holds (the entry itself when
// it is a link).
tEntryIdentity identityOf(const std::string& path) {
  tHandleOwner file{CreateFileA(path.c_str(), 0, sharedWithAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  BY_HANDLE_FILE_INFORMATION information{};
  if (file.handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file.handle, &information)) return {};
  return {true, information.dwVolumeSerialNumber,
          static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow};
}

// Every link on the way resolved; a missing final entry is kept by name in
// its resolved directory.
std::string resolveFully(const std::string& path) {
  if (std::optional<std::string> existing = canonicalPath(path)) return *existing;
  std::string directory = directoryPrefixOf(path);
  std::string name = path.substr(directory.size());
  if (std::optional<std::string> folder = canonicalPath(directory.empty() ? std::string(".") : directory)) {
    if (!isSeparator(folder->back())) folder->push_back('\\');
    return *folder + name;
  }
  return fullPath(path).value_or(path);
}

void removeStaleReplacements(const std::string& target) {
  std::string resolved = finalPathOfLink(target);
  std::string directory = directoryPrefixOf(resolved);
  std::string prefix = temporaryPrefix(resolved.substr(directory.size()));
  WIN32_FIND_DATAA found{};
  tFindCloser search{FindFirstFileA((directory + prefix + "*").c_str(), &found)};
  if (search.handle == INVALID_HANDLE_VALUE) return;
  std::vector<std::string> stale;
  do {
    std::string_view name = found.cFileName;
    if (name.size() != prefix.size() + temporarySuffixBytes || name.substr(0, prefix.size()) != prefix) continue;
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
    stale.emplace_back(name);
  } while (FindNextFileA(search.handle, &found));
  for (const std::string& name : stale) DeleteFileA((directory + name).c_str());
}

// ---------------------------------------------------------- directories

namespace {

// Hands each entry of the working directory that the message search takes
// to take(name, size).
template <typename tTake>
void searchMessageFiles(tTake take) {
  WIN32_FIND_DATAA found{};
  tFindCloser search{FindFirstFileA("*.msg", &found)};
  if (search.handle == INVALID_HANDLE_VALUE) return;
  do {
    // Entries that are nothing but a directory are left out; everything
    // else, hidden, system and read-only files included, is returned.
    if (found.dwFileAttributes == FILE_ATTRIBUTE_DIRECTORY) continue;
    std::string_view name = found.cFileName;
    if (!endsWithIgnoringCase(name, ".msg")) continue;
    take(name, static_cast<std::uint64_t>(found.nFileSizeHigh) << 32 | found.nFileSizeLow);
  } while (FindNextFileA(search.handle, &found));
}

}  // namespace

std::vector<tDirEntry> findMessageFiles() {
  std::vector<tDirEntry> entries;
  searchMessageFiles([&entries](std::string_view name, std::uint64_t size) {
    entries.push_back({std::string(name), size});
  });
  sortByFileName(entries);
  return entries;
}

tNameList listMessageFiles() {
  tNameList names;
  searchMessageFiles([&names](std::string_view name, std::uint64_t) { names.add(name); });
  names.sort();
  return names;
}

std::optional<std::string> currentDirectory() {
  return textFromService([](char* buffer, DWORD size) { return GetCurrentDirectoryA(size, buffer); });
}

bool changeDirectory(const std::string& path) {
  if (path.empty()) return false;
  if (!SetCurrentDirectoryA(path.c_str())) return failWithSystemError();
  // The system keeps the directory of each drive in a variable "=C:", which
  // selecting the drive returns to; the run time's chdir sets it too.
  std::optional<std::string> current = currentDirectory();
  if (current && current->size() >= 2 && (*current)[1] == ':') {
    char name[4] = {'=', static_cast<char>(foldAscii((*current)[0]) - 'a' + 'A'), ':', '\0'};
    SetEnvironmentVariableA(name, current->c_str());
  }
  return true;
}

std::optional<std::string> fullPath(const std::string& path) {
  if (path.empty()) return std::nullopt;
  return textFromService(
      [&path](char* buffer, DWORD size) { return GetFullPathNameA(path.c_str(), size, buffer, nullptr); });
}

void selectDrive(int number) {
  if (number < 1 || number > 26) return;
  // "D:" names the current directory of drive D, which the system keeps for
  // every drive; changing to it makes D current.
  char drive[3] = {static_cast<char>('A' + number - 1), ':', '\0'};
  SetCurrentDirectoryA(drive);
}

// ----------------------------------------------------------- path parts

std::size_t driveLength(std::string_view path) {
  bool letter = !path.empty() && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return letter && path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

// --------------------------------------------------------------- program

long processId() { return static_cast<long>(GetCurrentProcessId()); }

std::string programPath(const char* argumentZero) {
  std::optional<std::string> path =
      textFromService([](char* buffer, DWORD size) { return GetModuleFileNameA(nullptr, buffer, size); });
  if (path) return *path;
  return argumentZero != nullptr ? std::string(argumentZero) : std::string();
}

std::vector<std::string> conventionalConfigurationFiles(std::string_view program, std::string_view fileName) {
  // The user's application data (APPDATA), then the machine's
  // (ProgramData), each in a folder named after the program.
  std::vector<std::string> files;
  for (std::string_view variable : {"APPDATA", "ProgramData"}) {
    std::optional<std::string> folder = environmentValue(variable);
    if (!folder || folder->empty()) continue;
    if (!isSeparator(folder->back())) folder->push_back('\\');
    files.push_back(*folder + std::string(program) + "\\" + std::string(fileName));
  }
  return files;
}

std::optional<std::string> environmentValue(std::string_view name) {
  if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos) {
    return std::nullopt;
  }
  struct tBlock {
    char* strings;
    ~tBlock() {
      if (strings != nullptr) FreeEnvironmentStringsA(strings);
    }
  } block{GetEnvironmentStringsA()};
  if (block.strings == nullptr) return std::nullopt;
  // The block holds NAME=VALUE texts one after the other, ended by an empty
  // one; entries such as "=C:=C:\FIDO" keep the drives' directories and
  // name no variable. An exact-case name is preferred, as on POSIX.
  std::optional<std::string> folded;
  for (const char* entry = block.strings; *entry != '\0'; entry += std::strlen(entry) + 1) {
    std::string_view variable = entry;
    std::size_t equals = variable.find('=', 1);
    if (variable[0] == '=' || equals == std::string_view::npos) continue;
    std::string_view variableName = variable.substr(0, equals);
    if (variableName == name) return std::string(variable.substr(equals + 1));
    if (!folded && equalsIgnoringCase(variableName, name)) folded = std::string(variable.substr(equals + 1));
  }
  return folded;
}

// ------------------------------------------------------------------ time
//
// Without TZ, the system's clock and time-zone settings give local time
// (GetLocalTime, TzSpecificLocalTimeToSystemTime). With TZ set, the run
// time's conversions read it (a zone name, hours west of UTC and an
// optional daylight-saving name, such as EST5EDT).

namespace {

bool zoneFromEnvironment() { return environmentValue("TZ").has_value(); }

tCalendarTime civilFromSeconds(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    days -= 1;
  }
  days += 719468;
  std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  std::int64_t dayOfEra = days - era * 146097;
  std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  tCalendarTime time;
  time.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  time.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  time.year = static_cast<int>(yearOfEra + era * 400 + (time.month <= 2 ? 1 : 0));
  time.hour = static_cast<int>(rest / 3600);
  time.minute = static_cast<int>(rest / 60 % 60);
  time.second = static_cast<int>(rest % 60);
  return time;
}

tCalendarTime calendarOf(const SYSTEMTIME& local) {
  tCalendarTime time;
  time.year = local.wYear;
  time.month = local.wMonth;
  time.day = local.wDay;
  time.hour = local.wHour;
  time.minute = local.wMinute;
  time.second = local.wSecond;
  return time;
}

}  // namespace

tCalendarTime localNow() {
  if (zoneFromEnvironment()) {
    _tzset();
    __time64_t now = _time64(nullptr);
    std::tm fields{};
    if (_localtime64_s(&fields, &now) == 0) return fromTm(fields);
  }
  SYSTEMTIME local{};
  GetLocalTime(&local);
  return calendarOf(local);
}

tCalendarTime localTime(std::int64_t seconds) {
  if (zoneFromEnvironment()) {
    _tzset();
    __time64_t when = seconds;
    std::tm fields{};
    if (_localtime64_s(&fields, &when) == 0) return fromTm(fields);
  }
  const auto ticks = static_cast<std::uint64_t>((seconds + fileTimeEpochSeconds) * fileTimeTicksPerSecond);
  FILETIME universalTicks{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME universal{};
  SYSTEMTIME local{};
  // Outside what the system converts (before 1601, or with no zone
  // settings) the time is given as it is, in universal time.
  if (!FileTimeToSystemTime(&universalTicks, &universal) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) {
    return civilFromSeconds(seconds);
  }
  return calendarOf(local);
}

std::int64_t currentSeconds() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  std::int64_t ticks = static_cast<std::int64_t>(static_cast<std::uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime);
  return ticks / fileTimeTicksPerSecond - fileTimeEpochSeconds;
}

std::int64_t steadyMilliseconds() { return static_cast<std::int64_t>(GetTickCount64()); }

tCalendarTime universalTime(std::int64_t seconds) { return civilFromSeconds(seconds); }

namespace {

// The universal seconds of a local time of the years 1971 to 2370, by the
// run time's reading of TZ or by the system's time-zone settings.
std::optional<std::int64_t> zoneSeconds(const tCalendarTime& local) {
  if (zoneFromEnvironment()) {
    std::tm fields = toTm(local);
    _tzset();
    __time64_t seconds = _mktime64(&fields);
    if (seconds == -1) return std::nullopt;
    return static_cast<std::int64_t>(seconds);
  }
  SYSTEMTIME wall{};
  wall.wYear = static_cast<WORD>(local.year);
  wall.wMonth = static_cast<WORD>(local.month);
  wall.wDay = static_cast<WORD>(local.day);
  wall.wHour = static_cast<WORD>(local.hour);
  wall.wMinute = static_cast<WORD>(local.minute);
  wall.wSecond = static_cast<WORD>(local.second);
  SYSTEMTIME universal{};
  FILETIME ticks{};
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &wall, &universal) || !SystemTimeToFileTime(&universal, &ticks)) {
    return std::nullopt;
  }
  std::int64_t value =
      static_cast<std::int64_t>(static_cast<std::uint64_t>(ticks.dwHighDateTime) << 32 | ticks.dwLowDateTime);
  return value / fileTimeTicksPerSecond - fileTimeEpochSeconds;
}

}  // namespace

std::optional<std::int64_t> localSeconds(const tCalendarTime& time) {
  // Fields come from parsed message dates: out-of-range fields carry into
  // the next larger one, as the run time's mktime does, and a year that
  // the calendar fields cannot hold (counted from 1900 in an int) has no
  // seconds, as there.
  if (time.year < INT_MIN + 1900 || time.month == INT_MIN) return std::nullopt;
  std::int64_t monthIndex = static_cast<std::int64_t>(time.month) - 1;
  std::int64_t yearCarry = monthIndex >= 0 ? monthIndex / 12 : (monthIndex - 11) / 12;
  monthIndex -= yearCarry * 12;
  std::int64_t naive = (daysFromCivil(time.year + yearCarry, monthIndex + 1, 1) + time.day - 1) * 86400 +
                       static_cast<std::int64_t>(time.hour) * 3600 + static_cast<std::int64_t>(time.minute) * 60 +
                       time.second;
  // The services cover only some centuries (the run time's up to 3000, the
  // system's from 1601). The calendar and the daylight-saving rules repeat
  // every 400 years, so a time outside 1971 to 2370 is moved into them by
  // whole cycles and moved back afterwards.
  constexpr std::int64_t cycle = 146097LL * 86400;
  const std::int64_t low = daysFromCivil(1971, 1, 1) * 86400;
  std::int64_t offset = naive - low;
  std::int64_t cycles = offset >= 0 ? offset / cycle : (offset - cycle + 1) / cycle;
  tCalendarTime inWindow = civilFromSeconds(naive - cycles * cycle);
  std::int64_t fullYear = inWindow.year + cycles * 400;
  if (fullYear - 1900 > INT_MAX || fullYear - 1900 < INT_MIN) return std::nullopt;
  std::optional<std::int64_t> seconds = zoneSeconds(inWindow);
  if (!seconds) return std::nullopt;
  return *seconds + cycles * cycle;
}

// --------------------------------------------------------------- profile
//
// Windows has no OS/2 user profile, and the Windows build keeps no run
// record: nothing is ever found, and nothing is written.

std::optional<std::size_t> queryProfileData(std::string_view, std::string_view, void*, std::size_t) {
  return std::nullopt;
}

bool writeProfileData(std::string_view, std::string_view, const void*, std::size_t) { return false; }

// ----------------------------------------------------------- run control

void ignoreFileSizeLimitSignal() {
  // Windows has no such signal: a write past a limit fails by itself.
}

std::int64_t currentNanoseconds() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  return nanosecondsOf(now);
}

tRunLock::~tRunLock() {
  // Closing the handle lets go of its lock.
  if (fd_ >= 0) _close(fd_);
}

tRunLock::tRunLock(tRunLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

tRunLock::tResult tRunLock::lockDescriptor(int fd, int waitSeconds, bool shared) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    OVERLAPPED whole{};
    DWORD kind = (shared ? 0 : LOCKFILE_EXCLUSIVE_LOCK) | LOCKFILE_FAIL_IMMEDIATELY;
    if (LockFileEx(handle, kind, 0, MAXDWORD, MAXDWORD, &whole)) {
      if (fd_ >= 0) _close(fd_);
      fd_ = fd;
      return tResult::locked;
    }
    DWORD code = GetLastError();
    if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) {
      _close(fd);
      errno = errorNumberOf(code);
      return tResult::failed;
    }
    if (GetTickCount64() - start >= static_cast<ULONGLONG>(waitSeconds > 0 ? waitSeconds : 0) * 1000) {
      _close(fd);
      return tResult::busy;
    }
    // Polled rather than waited for, so the wait has its limit.
    Sleep(50);
  }
}

namespace {

// A lock file for LockFileEx: for a run read and write, created empty when
// missing; for a reader read only, never created. A link, a directory or a
// device is refused.
int openLockFile(const std::string& path, bool reader) {
  tHandleOwner file{CreateFileA(path.c_str(), reader ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE, sharedWithAll,
                                nullptr, reader ? OPEN_EXISTING : OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) {
    errno = openFailureError(path);
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileType(file.handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.handle, &information) ||
      (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    errno = EINVAL;
    return -1;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.handle), _O_BINARY);
  if (fd >= 0) file.release();
  return fd;
}

// LockFileEx locks files only; a directory is locked through this file in
// it, whose name is no message's.
constexpr std::string_view directoryLockName = "tarnwick.lck";

}  // namespace

tRunLock::tResult tRunLock::lockFile(const std::string& path, int waitSeconds) {
  int fd = openLockFile(path, false);
  if (fd < 0) return tResult::failed;
  return lockDescriptor(fd, waitSeconds);
}

tRunLock::tResult tRunLock::shareFile(const std::string& path, int waitSeconds) {
  int fd = openLockFile(path, true);
  if (fd < 0) return tResult::failed;
  return lockDescriptor(fd, waitSeconds, true);
}

tRunLock::tResult tRunLock::lockDirectory(const std::string& path, int waitSeconds) {
  if (path.empty() || !isDirectoryAttribute(GetFileAttributesA(path.c_str()))) {
    errno = ENOENT;
    return tResult::failed;
  }
  std::string file = path;
  if (!isSeparator(file.back())) file.push_back('\\');
  return lockFile(file + std::string(directoryLockName), waitSeconds);
}

std::optional<std::string> canonicalPath(const std::string& path) {
  tHandleOwner file{CreateFileA(path.c_str(), 0, sharedWithAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) return std::nullopt;
  return finalPathOf(file.handle);
}

void endProcessAtOnce() { TerminateProcess(GetCurrentProcess(), 137); }

void pauseMilliseconds(long milliseconds) { Sleep(static_cast<DWORD>(milliseconds > 0 ? milliseconds : 0)); }

// ---------------------------------------------------------- scan files

namespace {

HANDLE handleOf(tSystemFile file) { return reinterpret_cast<HANDLE>(file); }

// An offset for ReadFile and WriteFile; both move the file pointer too,
// which nothing here relies on.
OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

// The most one ReadFile or WriteFile is asked to move.
constexpr std::size_t maxTransfer = 1u << 30;

int closeSystemFile(tSystemFile& file) {
  if (file == closedFile) return 0;
  const bool closed = CloseHandle(handleOf(file));
  file = closedFile;
  return closed ? 0 : errorNumberOf(GetLastError());
}

bool setFileSize(HANDLE file, std::uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) ? true : failWithSystemError();
}

}  // namespace

tMessageFile::~tMessageFile() { close(); }

// Windows keeps access times coarse (or not at all) by itself: a message is
// opened the same way whatever leaveAccessTime asks.
bool tMessageFile::open(const char* name, bool writable, bool*) {
  close();
  const std::string path = name != nullptr ? name : "";
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  tHandleOwner file{CreateFileA(path.c_str(), GENERIC_READ | (writable ? GENERIC_WRITE : 0), sharedWithAll, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) {
    errno = openFailureError(path);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!takeDiskFile(file, writable, information)) return false;
  size_ = static_cast<std::uint64_t>(information.nFileSizeHigh) << 32 | information.nFileSizeLow;
  modifiedNanoseconds_ = nanosecondsOf(information.ftLastWriteTime);
  file_ = reinterpret_cast<tSystemFile>(file.release());
  return true;
}

std::size_t tMessageFile::readOnce(std::uint64_t offset, void* data, std::size_t size) {
  if (file_ == closedFile || offset > static_cast<std::uint64_t>(LLONG_MAX)) return 0;
  OVERLAPPED position = at(offset);
  DWORD got = 0;
  if (!ReadFile(handleOf(file_), data, static_cast<DWORD>(std::min(size, maxTransfer)), &got, &position)) {
    // Reading at or past the end is no failure, only the end.
    if (GetLastError() != ERROR_HANDLE_EOF) failWithSystemError();
    return 0;
  }
  return got;
}

bool tMessageFile::writeAt(std::uint64_t offset, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    if (file_ == closedFile || offset > static_cast<std::uint64_t>(LLONG_MAX)) {
      errno = EBADF;
      return false;
    }
    OVERLAPPED position = at(offset);
    DWORD put = 0;
    if (!WriteFile(handleOf(file_), bytes, static_cast<DWORD>(std::min(size, maxTransfer)), &put, &position)) {
      return failWithSystemError();
    }
    if (put == 0) {
      errno = EIO;
      return false;
    }
    bytes += put;
    size -= put;
    offset += put;
  }
  return true;
}

bool tMessageFile::truncate(std::uint64_t size) {
  return file_ != closedFile && size <= static_cast<std::uint64_t>(LLONG_MAX) && setFileSize(handleOf(file_), size);
}

int tMessageFile::close() { return closeSystemFile(file_); }

tAppendLog::~tAppendLog() { close(); }

bool tAppendLog::open(const std::string& path) {
  close();
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  // Written, not only appended to, so that a line that does not fit can be
  // cut off again; every write goes to the end all the same.
  tHandleOwner file{CreateFileA(path.c_str(), GENERIC_WRITE, sharedWithAll, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) {
    errno = openFailureError(path);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!takeDiskFile(file, true, information)) return false;
  file_ = reinterpret_cast<tSystemFile>(file.release());
  return true;
}

bool tAppendLog::append(std::string_view line) {
  if (file_ == closedFile) {
    errno = EBADF;
    return false;
  }
  // The log is text: each "\n" goes out as the system's line end, the
  // same bytes a text stream writes.
  std::string text;
  text.reserve(line.size() + 8);
  for (char c : line) {
    if (c == '\n') text.append(textLineEnd);
    else text.push_back(c);
  }
  HANDLE file = handleOf(file_);
  LARGE_INTEGER before{};
  if (!GetFileSizeEx(file, &before)) return failWithSystemError();
  // Offsets of all ones write at the end of the file, whatever it holds by
  // then.
  OVERLAPPED end{};
  end.Offset = MAXDWORD;
  end.OffsetHigh = MAXDWORD;
  DWORD put = 0;
  int error = 0;
  if (text.size() > maxTransfer) {
    error = EFBIG;
  } else if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &put, &end)) {
    error = errorNumberOf(GetLastError());
  } else if (put != text.size()) {
    error = ENOSPC;
  }
  if (error == 0) return true;
  // A line cut short by a full disk is taken back out.
  LARGE_INTEGER after{};
  if (GetFileSizeEx(file, &after) && after.QuadPart > before.QuadPart) {
    setFileSize(file, static_cast<std::uint64_t>(before.QuadPart));
  }
  errno = error;
  return false;
}

int tAppendLog::close() { return closeSystemFile(file_); }

}  // namespace platform
