#pragma once
// What the Windows files of the platform layer share: the system's error
// codes as the run time's numbers, handles that close themselves, texts
// from the system's services, file times, and the checks that make an
// opened handle a file. Not for use above the platform layer.
//
// Error numbers are the run time's (errno values): the system's error codes
// are translated, so errorText gives the run time's message text.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace platform {

constexpr bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The system's error codes that the program meets, as run-time numbers.
int errorNumberOf(DWORD code);

// Sets errno from the system's last error and gives false, for the
// failure paths.
bool failWithSystemError();

inline bool isDirectoryAttribute(DWORD attributes) {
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

// Every handle lets others read, write and rename the file meanwhile, as
// POSIX does: a reader must not stop the database from being replaced.
constexpr DWORD sharedWithAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A text that a service writes into a buffer of the caller's: the service
// gives the length written, or the size it needs when the buffer is too
// small (GetModuleFileNameA gives the buffer's size then), or 0 on failure.
std::optional<std::string> textFromService(const std::function<DWORD(char*, DWORD)>& service);

constexpr std::int64_t fileTimeTicksPerSecond = 10000000;
// 1601-01-01 to 1970-01-01 in seconds.
constexpr std::int64_t fileTimeEpochSeconds = 11644473600;

// Nanoseconds since 1970 of a time in 100-nanosecond ticks since 1601.
std::int64_t nanosecondsOf(const FILETIME& time);

// Why CreateFileA could not open path: a directory cannot be opened as a
// file, which is said as POSIX says it.
int openFailureError(const std::string& path);

// Takes an opened handle as a file when it is a file on disk, neither
// a directory nor a reparse point opened as itself, and, for writing, not
// read-only (which Windows enforces for every user, and wine run as root
// would not); with onlyName, also only a file with one name (hard link).
// The information is the file's; false (errno set) otherwise.
bool takeDiskFile(const tHandleOwner& file, bool writes, BY_HANDLE_FILE_INFORMATION& information,
                  bool onlyName = false);

HANDLE handleOf(std::FILE* stream);

// The directory part of a path with its separator, or its drive; empty
// when it has neither.
std::string directoryPrefixOf(const std::string& path);

// The full path of an open file, every link on the way resolved.
std::optional<std::string> finalPathOf(HANDLE file);

}  // namespace platform
