#pragma once
// What the shared parts of the platform layer ask of each system's own
// file (platform_posix.cpp, platform_win32.cpp). Not for use above the
// platform layer.

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace platform {

// The bytes that separate path components: "/" on POSIX, both slashes on
// Windows.
extern const std::string_view pathSeparators;
// How many leading bytes of a path name its drive ("C:"): 0 without one.
std::size_t driveLength(std::string_view path);

// The entry of a table of stream modes (each with a field mode) for mode,
// or none.
template <typename tEntry, std::size_t count>
const tEntry* findStreamMode(const tEntry (&table)[count], std::string_view mode) {
  for (const tEntry& entry : table) {
    if (entry.mode == mode) return &entry;
  }
  return nullptr;
}

// A buffered stream over an open descriptor; none (and the descriptor
// closed, the error number set) when it cannot be made.
std::FILE* streamOfDescriptor(int fd, const char* streamMode);

// Calendar fields to the run time's and back; toTm leaves daylight saving
// to the conversion (tm_isdst -1).
tCalendarTime fromTm(const std::tm& fields);
std::tm toTm(const tCalendarTime& time);

// Sorts directory entries as findMessageFiles returns them.
void sortByFileName(std::vector<tDirEntry>& entries);

// Moves a complete temporary file over target in one step; 0 or the error
// number. The temporary file is the caller's to remove on failure.
int moveIntoPlace(const std::string& temporary, const std::string& target);

}  // namespace platform
