// File streams on Windows: opened with CreateFileA and handed to the run
// time as a binary stream; text streams write "\n" as CRLF themselves and
// read LF and CRLF files alike, so a Ctrl-Z in a text file is an ordinary
// byte.

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/file_stream.h"
#include "platform/platform_rules.h"
#include "platform/system_win32.h"

namespace platform {

const std::string_view textLineEnd = "\r\n";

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
  if (found == nullptr || path.empty()) {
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
      !takeDiskFile(file, (found->access & (GENERIC_WRITE | FILE_APPEND_DATA)) != 0, information, !followLinks)) {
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

}  // namespace platform
