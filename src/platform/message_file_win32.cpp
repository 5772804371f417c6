// Message files and the append log on Windows: message files are opened
// without following reparse points, so a symbolic link or junction named
// *.msg, a directory or a device is passed over; the scan reads and stamps
// them through a handle of its own, at offsets (ReadFile, WriteFile with
// OVERLAPPED positions). The statistics log writes CRLF line ends, the
// same bytes as a text stream, each line in one write at the end.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include "platform/file_stream.h"
#include "platform/message_file.h"
#include "platform/system_win32.h"

namespace platform {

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
  linkCount_ = information.nNumberOfLinks;
  readError_ = 0;
  file_ = reinterpret_cast<tSystemFile>(file.release());
  return true;
}

bool tMessageFile::refreshStatus() {
  BY_HANDLE_FILE_INFORMATION information{};
  if (file_ == closedFile) {
    errno = EBADF;
    return false;
  }
  if (!GetFileInformationByHandle(handleOf(file_), &information)) return failWithSystemError();
  size_ = static_cast<std::uint64_t>(information.nFileSizeHigh) << 32 | information.nFileSizeLow;
  modifiedNanoseconds_ = nanosecondsOf(information.ftLastWriteTime);
  linkCount_ = information.nNumberOfLinks;
  // A file removed while it is open keeps its name until the last handle
  // goes, marked for deletion: no directory holds it for anyone else.
  FILE_STANDARD_INFO standard{};
  if (GetFileInformationByHandleEx(handleOf(file_), FileStandardInfo, &standard, sizeof standard) &&
      standard.DeletePending) {
    linkCount_ = 0;
  }
  return true;
}

std::size_t tMessageFile::readOnce(std::uint64_t offset, void* data, std::size_t size) {
  if (file_ == closedFile || offset > static_cast<std::uint64_t>(LLONG_MAX)) return 0;
  OVERLAPPED position = at(offset);
  DWORD got = 0;
  if (!ReadFile(handleOf(file_), data, static_cast<DWORD>(std::min(size, maxTransfer)), &got, &position)) {
    // Reading at or past the end is no failure, only the end.
    if (GetLastError() != ERROR_HANDLE_EOF) {
      failWithSystemError();
      readError_ = errno;
    }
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
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) {
    errno = openFailureError(path);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!takeDiskFile(file, true, information, true)) return false;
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

// The file system keeps a new file's name with its content: the entry
// needs no sync of its own.
bool tAppendLog::sync(bool) {
  if (file_ == closedFile) {
    errno = EBADF;
    return false;
  }
  return FlushFileBuffers(handleOf(file_)) ? true : failWithSystemError();
}

int tAppendLog::close() { return closeSystemFile(file_); }

}  // namespace platform
