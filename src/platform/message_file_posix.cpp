// Message files and the append log on POSIX: descriptors read and written
// with pread(2) and pwrite(2); a message is opened without following a
// link and, where the system allows it, without touching its access time.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/message_file.h"
#include "platform/system_posix.h"

namespace platform {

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
  readError_ = 0;
  size_ = static_cast<std::uint64_t>(status.st_size);
  modifiedNanoseconds_ = modifiedNanosecondsOf(status);
  linkCount_ = static_cast<std::uint64_t>(status.st_nlink);
  return true;
}

bool tMessageFile::refreshStatus() {
  struct stat status {};
  if (file_ == closedFile) {
    errno = EBADF;
    return false;
  }
  if (fstat(descriptorOf(file_), &status) != 0) return false;
  size_ = static_cast<std::uint64_t>(status.st_size);
  modifiedNanoseconds_ = modifiedNanosecondsOf(status);
  linkCount_ = static_cast<std::uint64_t>(status.st_nlink);
  return true;
}

std::size_t tMessageFile::readOnce(std::uint64_t offset, void* data, std::size_t size) {
  if (file_ == closedFile || offset > static_cast<std::uint64_t>(LONG_MAX)) return 0;
  for (;;) {
    ssize_t got = pread(descriptorOf(file_), data, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) readError_ = errno;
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
  const int fd = openOnlyName(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, status);
  if (fd < 0) return false;
  file_ = fd;
  path_ = path;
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

bool tAppendLog::sync(bool withEntry) {
  if (file_ == closedFile) {
    errno = EBADF;
    return false;
  }
  if (fsync(descriptorOf(file_)) != 0) return false;
  // A file just created is found after a crash only once its directory is
  // on the disk too.
  if (withEntry) syncDirectory(directoryOf(path_));
  return true;
}

int tAppendLog::close() { return closeDescriptor(file_); }

}  // namespace platform
