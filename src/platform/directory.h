#pragma once
// Directories, the message files in them, paths and their parts.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct tDirEntry {
  std::string name;
  std::uint64_t size = 0;
};

// The message files of the working directory: the regular files whose
// names end in ".msg" in any letter case, in ascending name order with
// leading numbers compared by value.
std::vector<tDirEntry> findMessageFiles();

// The names alone, in few allocations: a few bytes per name beyond its
// text, so that a directory of a million messages lists in little memory.
class tNameList {
 public:
  std::size_t size() const { return places_.size(); }
  // The name at index, NUL-terminated.
  const char* name(std::size_t index) const { return nameAt(places_[index]); }
  void add(std::string_view name);
  // Into the order of findMessageFiles.
  void sort();

 private:
  // The names lie in blocks that are filled and never moved, so a list of a
  // million names never holds an old and a grown copy at once; a place is
  // a block number and an offset in it. Each name stands after its length
  // in two bytes, so that sorting measures none.
  static constexpr unsigned blockBits = 16;
  static constexpr std::size_t blockSize = std::size_t{1} << blockBits;
  const char* nameAt(std::uint32_t place) const {
    return blocks_[place >> blockBits].get() + (place & (blockSize - 1));
  }
  std::string_view viewAt(std::uint32_t place) const {
    const auto* at = reinterpret_cast<const unsigned char*>(nameAt(place));
    return {nameAt(place), static_cast<std::size_t>(at[-2] | at[-1] << 8)};
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = blockSize;  // in the last block
  std::vector<std::uint32_t> places_;
};

// The names of the files findMessageFiles finds, in its order, taken from
// the directory alone: a file is looked at only when the directory does not
// tell its kind. error is 0, or the system's number when the directory could
// not be read to its end (a directory that may be entered but not read):
// the names are then only those read before.
tNameList listMessageFiles(int& error);

// Orders two names as findMessageFiles does: negative, 0 or positive.
int compareFileNames(std::string_view a, std::string_view b);

std::optional<std::string> currentDirectory();
bool changeDirectory(const std::string& path);
// The full path of a path, relative ones taken from the working directory.
std::optional<std::string> fullPath(const std::string& path);
// Makes drive number (1 = A) current. Systems without drives ignore it.
void selectDrive(int number);

// The canonical form of an existing path (links resolved, absolute), so
// that two names of one directory are known as one; none when it does not
// exist.
std::optional<std::string> canonicalPath(const std::string& path);

// How the run opens a file whose access is asked: following links as
// tFile::open does, as the report (which also takes a terminal, a pipe or
// a device), as its one name (tFile::openNoFollow), where a symbolic link
// or a second name is refused, or as a lock file, which is refused as that
// and otherwise needs only to be readable, and which the run makes (or
// does without, locking its directory) when it is missing.
enum class tOpening { followed, report, onlyName, lock };

// Whether a run could write path, asked without opening or changing
// anything: an existing path must be a regular file (or, for the report,
// a terminal, pipe or device) that the process may write, reached as the
// opening would reach it; a missing one needs a directory the process may
// create files in. 0, or the error number that says why not.
int writeAccessError(const std::string& path, tOpening opening = tOpening::followed);
// The same for creating and renaming files in directory.
int createAccessError(const std::string& directory);

// Whether path names an existing regular file (a directory does not count;
// a path holding "*" or "?" counts as missing). Returns the path as found.
std::optional<std::string> findRegularFile(const std::string& path);

bool removeFile(const std::string& path);

// "/" on POSIX, the backslash on Windows.
extern const char pathSeparator;

struct tPathParts {
  std::string drive;      // empty where there are no drives
  std::string directory;  // ends with the separator when not empty
  std::string name;
  std::string extension;  // with its leading "."
};

tPathParts splitPath(std::string_view path);
std::string joinPath(const tPathParts& parts);

// The directory path lies in, drive included: "." for a bare name.
std::string containingDirectory(const std::string& path);

}  // namespace platform
