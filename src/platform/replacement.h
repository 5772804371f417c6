#pragma once
// Files written so that the old content stays whole until the new content
// is complete, and files pinned at the start of a run so that a later
// replacement writes exactly where they were found.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_stream.h"

namespace platform {

class tPinnedFile;

// What a file written by path does with a symbolic link there: writes
// where the link leads (a sysop's own link to the database), or refuses it
// (a file in a directory that others can write).
enum class tLinks { followed, refused };

// Writes a file so that the old content stays whole until the new content
// is complete: the new content goes to a temporary file beside the target,
// named "." + the target's name (its first 200 bytes) + ".tarnwick-" + 6
// letters or digits, and commit() syncs it and moves it over the target in
// one step. When the target is a symbolic link, the file it points to is
// replaced, or, with tLinks::refused, nothing is written (the error number
// says why) and the move replaces only the directory entry it was given.
// The temporary file is held until the move, so that a removal of
// leftovers by another process passes it over.
// The new file keeps the old one's owner, group and mode where the system
// allows it; a new target gets the mode the umask allows and, when the run
// is root, the owner and group of its directory.
class tReplacement {
 public:
  tReplacement() = default;
  ~tReplacement();
  tReplacement(const tReplacement&) = delete;
  tReplacement& operator=(const tReplacement&) = delete;

  // Creates the temporary file; false (error number set) when it cannot be.
  bool begin(const std::string& target, tLinks links = tLinks::followed);
  // The same for a pinned file: the temporary file goes beside the entry
  // that was pinned, and commit() replaces that entry only while the
  // pinned path still leads to it and it still holds the pinned file
  // (otherwise commit fails and nothing is replaced).
  bool begin(const tPinnedFile& target);
  // The same for a file kept beside a pinned one: the entry named as the
  // pinned file's resolved path with suffix added, which commit() replaces
  // as an entry (a link found there is replaced, never followed). The new
  // file takes the pinned file's owner and mode, and its temporary file is
  // named as the pinned file's own are, so removeStaleReplacements of the
  // pinned path also removes what a killed run left of this one. Refused
  // (nothing created) when the pinned path no longer leads to the pinned
  // file.
  bool beginBeside(const tPinnedFile& original, std::string_view suffix);
  tFile& file() { return file_; }
  // Syncs, closes and renames; 0 on success, otherwise the error number,
  // in which case the temporary file is removed and the target untouched.
  int commit();
  // Removes the temporary file; the target is untouched. Gives the error
  // number of the first write to the file that failed (0 when none did), so
  // that a caller giving up after a failed write can say why it failed.
  int abandon();

 private:
  bool createTemporary();
  // Lets the hold on the temporary file go.
  void release();

  tFile file_;
  std::string target_;
  // The file whose owner, mode and name the temporary file takes: the
  // target itself, or the pinned file it is kept beside.
  std::string model_;
  std::string temporary_;
  const tPinnedFile* pinned_ = nullptr;
  // A second descriptor (POSIX, locked) or handle (Windows) of the
  // temporary file, kept from its creation through the move.
  std::intptr_t hold_ = -1;
};

// A file whose name is resolved once, at the start of a run, and which is
// later replaced exactly where it was found: a link changed or an entry
// swapped in the meantime (by someone who can write the directory) must
// not let a run write any other file.
class tPinnedFile {
 public:
  // Resolves path now: symbolic links followed (a dangling one to where it
  // points), made absolute, and what the final entry holds noted (or that
  // it is missing).
  void pin(const std::string& path);
  const std::string& original() const { return original_; }
  const std::string& resolved() const { return resolved_; }
  // Notes what the entry holds now (after the run created the file).
  void refresh();
  // True while the original path still resolves to the same entry and the
  // entry holds the same file (or is still missing) as when last noted.
  bool unchanged() const;

 private:
  std::string original_;
  std::string resolved_;
  bool existed_ = false;
  std::uint64_t device_ = 0;
  std::uint64_t fileId_ = 0;
};

// Removes what a replacement of target that never completed left beside it
// (a run killed inside a save, a killed page): the regular files named as
// tReplacement names its temporary files for this target, and nothing
// else. A temporary file that a living replacement holds is left alone.
// With tLinks::followed the files go beside where a link at target leads,
// with tLinks::refused beside the entry itself.
void removeStaleReplacements(const std::string& target, tLinks links = tLinks::followed);

}  // namespace platform
