/*
 * Turns what Windows services report into the forms the platform layer works with: errno values,
 * strings of the right length, nanoseconds since 1970 and plain paths. The failure paths start
 * from GetLastError, so they must run before another system call replaces that code. The checks
 * that make a handle a file look at the open handle, not at its path, so a rename in between does
 * not change their answer.
 */
#include "platform/system_win32.h"
#include "platform/platform_rules.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>

namespace platform {

// Several codes share one number, and any code not listed, zero included, becomes EIO, so a
// failure never ends up with an errno of 0.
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
    // A file where a directory was asked for.
    case ERROR_DIRECTORY:
      return ENOTDIR;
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

// A length equal to the buffer's size counts as too small, since a service that cuts the text
// reports just that. The limit of eight attempts ends the loop if the size needed keeps growing.
std::optional<std::string> textFromService(const std::function<DWORD(char*, DWORD)>& service) {
  std::string buffer(MAX_PATH, '\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    DWORD length = service(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    // With 260 bytes and 300 needed this takes max(301, 520) = 520; doubling also makes progress
    // when the service only repeats the buffer's size.
    buffer.assign(std::max<std::size_t>(length + 1, buffer.size() * 2), '\0');
  }
  return std::nullopt;
}

std::int64_t nanosecondsOf(const FILETIME& time) {
  // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32.
  std::int64_t ticks =
      static_cast<std::int64_t>(static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime);
  // A time one second into 1970 leaves 10,000,000 ticks after the subtraction, times 100 is
  // 1,000,000,000 nanoseconds.
  return (ticks - fileTimeEpochSeconds * fileTimeTicksPerSecond) * 100;
}

int openFailureError(const std::string& path) {
  // Saved first, because GetFileAttributesA may set a new last error.
  DWORD code = GetLastError();
  return code == ERROR_ACCESS_DENIED && isDirectoryAttribute(GetFileAttributesA(path.c_str())) ? EISDIR
                                                                                              : errorNumberOf(code);
}

// The first failing check decides the error: a directory that is also a reparse point gives
// EISDIR. The handle stays with its owner even when refused, and information is filled only once
// the handle proves to be a disk file.
bool takeDiskFile(const tHandleOwner& file, bool writes, BY_HANDLE_FILE_INFORMATION& information, bool onlyName) {
  int refused = 0;
  if (GetFileType(file.handle) != FILE_TYPE_DISK) {
    refused = EINVAL;
  } else if (!GetFileInformationByHandle(file.handle, &information)) {
    refused = errorNumberOf(GetLastError());
  } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    refused = EISDIR;
  } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    refused = linkRefusedError;
  } else if (writes && (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    refused = EACCES;
  } else if (onlyName && information.nNumberOfLinks > 1) {
    refused = EMLINK;
  }
  if (refused == 0) return true;
  errno = refused;
  return false;
}

// The handle still belongs to the stream: closing the stream closes it, so it must not go into a
// tHandleOwner.
HANDLE handleOf(std::FILE* stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); }

// "C:\data\x.msg" gives "C:\data\", "C:x.msg" gives "C:" and "x.msg" gives an empty text, so a
// name can be appended directly.
std::string directoryPrefixOf(const std::string& path) {
  std::size_t last = path.find_last_of("\\/");
  if (last == std::string::npos) return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string();
  return path.substr(0, last + 1);
}

// Only the drive form is shortened: in "\\?\UNC\..." the character at index 5 is "N", not ":", so
// a network path keeps its prefix.
std::optional<std::string> finalPathOf(HANDLE file) {
  std::optional<std::string> final = textFromService([file](char* buffer, DWORD size) {
    return GetFinalPathNameByHandleA(file, buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  });
  // "\\?\C:\..." names the same file as "C:\..."; the short form keeps the
  // temporary name's directory usable for every service.
  if (final && final->rfind("\\\\?\\", 0) == 0 && final->size() > 6 && (*final)[5] == ':') final->erase(0, 4);
  return final;
}

}  // namespace platform
