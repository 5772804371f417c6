// Directories and paths on Windows: paths use the backslash and may begin
// with a drive; "/" is taken as a separator too, as the system itself takes
// it. The message search returns every "*.msg" entry but those whose only
// attribute is that of a directory; names that match only through their
// short 8.3 alias (1.MSGX seen as 1~1.MSG) are left out.

#include <cerrno>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/directory.h"
#include "platform/platform_rules.h"
#include "platform/system_win32.h"

namespace platform {

const char pathSeparator = '\\';
const std::string_view pathSeparators = "\\/";

bool removeFile(const std::string& path) { return DeleteFileA(path.c_str()) ? true : failWithSystemError(); }

int createAccessError(const std::string& directory) {
  DWORD attributes = GetFileAttributesA(directory.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return errorNumberOf(GetLastError());
  return isDirectoryAttribute(attributes) ? 0 : ENOTDIR;
}

int writeAccessError(const std::string& path, tOpening opening) {
  // The console and the null device take a report.
  if (opening == tOpening::report && (path == "CON" || path == "NUL")) return 0;
  DWORD attributes = GetFileAttributesA(path.c_str());
  // The opens of one name refuse a reparse point, as EINVAL.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      (opening == tOpening::onlyName || opening == tOpening::lock)) {
    return EINVAL;
  }
  // A missing lock file is made by the run; an existing one needs only to
  // be read.
  if (opening == tOpening::lock) {
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const int error = errorNumberOf(GetLastError());
      return error == ENOENT ? 0 : error;
    }
    return isDirectoryAttribute(attributes) ? EISDIR : 0;
  }
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    int error = errorNumberOf(GetLastError());
    if (error != ENOENT) return error;
    std::string directory = directoryPrefixOf(path);
    return createAccessError(directory.empty() ? std::string(".") : directory);
  }
  if (isDirectoryAttribute(attributes)) return EISDIR;
  return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? EACCES : 0;
}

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

// Hands each entry of the working directory that the message search takes
// to take(name, size); 0, or the error number of a search that could not
// read the directory to its end.
template <typename tTake>
int searchMessageFiles(tTake take) {
  WIN32_FIND_DATAA found{};
  tFindCloser search{FindFirstFileA("*.msg", &found)};
  if (search.handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_NO_MORE_FILES ? 0 : errorNumberOf(code);
  }
  do {
    // Entries that are nothing but a directory are left out; everything
    // else, hidden, system and read-only files included, is returned.
    if (found.dwFileAttributes == FILE_ATTRIBUTE_DIRECTORY) continue;
    std::string_view name = found.cFileName;
    if (!endsWithIgnoringCase(name, ".msg")) continue;
    take(name, static_cast<std::uint64_t>(found.nFileSizeHigh) << 32 | found.nFileSizeLow);
  } while (FindNextFileA(search.handle, &found));
  const DWORD code = GetLastError();
  return code == ERROR_NO_MORE_FILES ? 0 : errorNumberOf(code);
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

tNameList listMessageFiles(int& error) {
  tNameList names;
  error = searchMessageFiles([&names](std::string_view name, std::uint64_t) { names.add(name); });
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

std::size_t driveLength(std::string_view path) {
  bool letter = !path.empty() && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return letter && path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

std::optional<std::string> canonicalPath(const std::string& path) {
  tHandleOwner file{CreateFileA(path.c_str(), 0, sharedWithAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) return std::nullopt;
  return finalPathOf(file.handle);
}

bool makeDirectories(const std::string& path) {
  if (path.empty()) return false;
  for (std::size_t pos = driveLength(path) + 1; pos <= path.size(); ++pos) {
    if (pos == path.size() || isSeparator(path[pos])) {
      std::string part = path.substr(0, pos);
      if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return failWithSystemError();
      }
    }
  }
  return isDirectoryAttribute(GetFileAttributesA(path.c_str()));
}

}  // namespace platform
