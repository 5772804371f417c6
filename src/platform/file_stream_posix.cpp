// File streams on POSIX: opened with open(2) and handed to the C library
// as streams. Text streams write "\n" as the line end (the Windows build
// writes CRLF) and read LF and CRLF files alike; the text for an error
// number is strerror's.

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/file_stream.h"
#include "platform/platform_rules.h"
#include "platform/system_posix.h"

namespace platform {

const std::string_view textLineEnd = "\n";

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

bool tFile::openFile(const std::string& path, std::string_view mode, bool followLinks) {
  close();
  const tStreamMode* found = findStreamMode(streamModes, mode);
  if (found == nullptr) {
    errno = EINVAL;
    return false;
  }
  // Only the report may go to a terminal, a pipe or a device.
  const bool reportStream = mode.substr(0, 2) == "wt" && followLinks;
  struct stat status {};
  int fd = followLinks ? openChecked(path.c_str(), found->flags, status, reportStream)
                       : openOnlyName(path.c_str(), found->flags, status);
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

}  // namespace platform
