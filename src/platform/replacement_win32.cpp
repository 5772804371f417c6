// Replacements on Windows: the temporary file created new beside the
// target under a name of its own, the move by MoveFileExA, written through
// before it returns.

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <vector>

#include "platform/directory.h"
#include "platform/platform_rules.h"
#include "platform/replacement.h"
#include "platform/system_win32.h"

namespace platform {

// Windows has no ESTALE; the target is taken for busy.
const int movedTargetError = EBUSY;
// What a reparse point opened as itself is refused with everywhere here.
const int linkRefusedError = EINVAL;

namespace {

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

bool isLinkEntry(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

void closeHold(std::intptr_t& hold) {
  if (hold != -1) CloseHandle(reinterpret_cast<HANDLE>(hold));
  hold = -1;
}

bool tReplacement::createTemporary() {
  DWORD attributes = GetFileAttributesA(target_.c_str());
  if (isDirectoryAttribute(attributes) || isDirectoryAttribute(GetFileAttributesA(model_.c_str()))) {
    errno = EISDIR;
    return false;
  }
  // Beside the model, which lies in the target's directory.
  std::string directory = directoryPrefixOf(model_);
  std::string name = model_.substr(directory.size());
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
    // A second handle, open until the move: a removal of leftovers, which
    // must open the file with no sharing, passes over a file still open.
    tHandleOwner hold{CreateFileA(candidate.c_str(), GENERIC_READ, sharedWithAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (hold.handle == INVALID_HANDLE_VALUE) {
      failWithSystemError();
      CloseHandle(file.release());
      DeleteFileA(candidate.c_str());
      return false;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.handle), _O_BINARY);
    if (fd < 0) {
      file.handle = INVALID_HANDLE_VALUE;
      DeleteFileA(candidate.c_str());
      return false;
    }
    file.release();
    temporary_ = candidate;
    hold_ = reinterpret_cast<std::intptr_t>(hold.release());
    if (!file_.adopt(fd, "wb", false)) {
      int saved = errno;
      DeleteFileA(temporary_.c_str());
      temporary_.clear();
      release();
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

void removeStaleReplacements(const std::string& target, tLinks links) {
  std::string resolved = links == tLinks::followed ? finalPathOfLink(target) : target;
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
  // Opened with no sharing, a file is deleted as it is closed; one that a
  // living replacement holds open cannot be opened so and stays.
  for (const std::string& name : stale) {
    const std::string path = directory + name;
    tHandleOwner file{CreateFileA(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_SHARING_VIOLATION) DeleteFileA(path.c_str());
  }
}

}  // namespace platform
