// Run locks on Windows: LockFileEx on the lock file, polled until the wait
// runs out; a directory is locked through a file inside it.

#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "platform/run_lock.h"
#include "platform/system_win32.h"

namespace platform {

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
// missing, and read only where it may not be written (LockFileEx needs no
// more); for a reader read only, never created. A link, a directory, a
// device or a second name of another file is refused. Windows has no mode
// bits: who may open a new lock file is what its directory lets them, and
// there is no owner to hand it to.
int openLockFile(const std::string& path, bool reader) {
  auto open = [&path](DWORD access, DWORD disposition) {
    return CreateFileA(path.c_str(), access, sharedWithAll, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  };
  tHandleOwner file{reader ? open(GENERIC_READ, OPEN_EXISTING) : open(GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS)};
  if (file.handle == INVALID_HANDLE_VALUE && !reader && GetLastError() == ERROR_ACCESS_DENIED) {
    file.handle = open(GENERIC_READ, OPEN_EXISTING);
  }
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
  if (information.nNumberOfLinks != 1) {
    errno = EMLINK;
    return -1;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.handle), _O_BINARY);
  if (fd >= 0) file.release();
  return fd;
}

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
  if (path.empty() || !isDirectoryAttribute(GetFileAttributesA(path.c_str()))) return tResult::unreachable;
  std::string file = path;
  if (!isSeparator(file.back())) file.push_back('\\');
  file += directoryLockName;
  const tResult result = lockFile(file, waitSeconds);
  // LockFileEx locks files only: a directory the run may not create its
  // lock file in goes unlocked, as before there were lock files.
  if (result == tResult::failed && errno == EACCES && GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return tResult::unreachable;
  }
  return result;
}

}  // namespace platform
