#pragma once
// What the portable parts of the platform layer ask of each system's own
// files (NAME_posix.cpp, NAME_win32.cpp). Not for use above the platform
// layer.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/civil_date.h"
#include "platform/clock.h"
#include "platform/directory.h"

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
// Makes a directory and its parents; existing ones are fine.
bool makeDirectories(const std::string& path);

// The temporary file of a replacement is named ".NAME.tarnwick-XXXXXX"
// beside the target: the marker keeps the removal of leftovers away from a
// sysop's own ".NAME.backup". The name adds 17 bytes to the target's; a
// target name near the file system's limit of 255 bytes is shortened for it.
constexpr std::size_t keptNameBytes = 200;
constexpr std::size_t temporarySuffixBytes = 6;
inline std::string temporaryPrefix(const std::string& name) {
  return "." + name.substr(0, keptNameBytes) + ".tarnwick-";
}

// The file a replacement of target writes: links followed to the final
// entry, made absolute; a dangling link leads to where it points. On POSIX
// a link of another user than the run's and root is not followed.
std::string replacementTarget(const std::string& target);

// A path with every link on the way resolved, made absolute; a missing
// final entry is kept by name in its resolved directory. On POSIX a link
// in the last component that is neither the run's user's nor root's is
// not followed but kept as the entry.
std::string resolveFully(const std::string& path);

// Which file an entry holds (the entry itself when it is a link): the
// device or volume and the file's number on it.
struct tEntryIdentity {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t file = 0;
};
tEntryIdentity identityOf(const std::string& path);

// The error of a commit or begin whose pinned target has moved.
extern const int movedTargetError;
// The error of a write refused because its path is a symbolic link.
extern const int linkRefusedError;

// Whether the entry at path is itself a symbolic link (a reparse point).
bool isLinkEntry(const std::string& path);

// Closes a replacement's hold on its temporary file (tReplacement::hold_).
void closeHold(std::intptr_t& hold);

// Moves a complete temporary file over target in one step; 0 or the error
// number. The temporary file is the caller's to remove on failure.
int moveIntoPlace(const std::string& temporary, const std::string& target);

// The two actions of a test point: ending the process at once, without any
// clean-up (as a kill would), and pausing it.
void endProcessAtOnce();
void pauseMilliseconds(long milliseconds);

// Where this system keeps the user's profile file; none where it keeps no
// profile.
std::optional<std::string> profilePath();

}  // namespace platform
