#pragma once
// The scan's message files, read and written at offsets without a stream,
// and the statistics log it appends lines to.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// An open file as the classes below hold it, without a stream: a
// descriptor on POSIX, a HANDLE on Windows; closedFile when there is none
// (both systems' own value for "no file" is -1).
using tSystemFile = std::intptr_t;
inline constexpr tSystemFile closedFile = -1;

// A message file as the scan handles it, without a stream: one open, the
// status taken with it, and reads and writes at offsets, each one system
// call, so a directory of a million messages costs a handful of calls per
// message.
class tMessageFile {
 public:
  tMessageFile() = default;
  ~tMessageFile();
  tMessageFile(const tMessageFile&) = delete;
  tMessageFile& operator=(const tMessageFile&) = delete;
  // The open file goes along, the source is left closed: a file read in
  // one phase can be kept open for the next.
  tMessageFile(tMessageFile&& other) noexcept;
  tMessageFile& operator=(tMessageFile&& other) noexcept;

  // Opens name for reading, and for writing too when writable, without
  // following a symbolic link and without waiting; only a regular file is
  // taken. False (error number set) otherwise.
  //
  // With leaveAccessTime pointing to true, reads leave the file's access
  // time alone where the system allows that (POSIX: the file is the run
  // user's own, or the run has the right to change any file's times), which
  // spares the system an inode write for each message read. Where it
  // refuses, the file is opened as usual and *leaveAccessTime turns false,
  // so the next file is not asked for it again.
  bool open(const char* name, bool writable, bool* leaveAccessTime = nullptr);
  // The size and the modification time (nanoseconds since 1970) at open.
  std::uint64_t size() const { return size_; }
  std::int64_t modifiedNanoseconds() const { return modifiedNanoseconds_; }
  // How many names (hard links) the file had at open.
  std::uint64_t linkCount() const { return linkCount_; }
  bool isOpen() const { return file_ != closedFile; }
  // Takes size, modification time and link count again from the open
  // file, as they are now. A file kept open since its read shows there
  // whether it was written, linked or removed since (a count of 0: no name
  // in any directory holds it any more). False (error number set) when
  // the system cannot tell.
  bool refreshStatus();

  // Reads from offset until size bytes are read or the file ends; the
  // number read (fewer also after a failure).
  std::size_t readUpTo(std::uint64_t offset, void* data, std::size_t size);
  // One read of up to size bytes at offset, the number read: a regular
  // file gives fewer only at its end, so asking one byte more than the file
  // holds reads it whole and finds the end in one system call.
  std::size_t readOnce(std::uint64_t offset, void* data, std::size_t size);
  // 0, or the error number of a read that failed since the open: a read
  // that gave fewer bytes than asked for ended the file or failed, and only
  // this tells the two apart (a disk that cannot give a file's bytes is no
  // file being written).
  int readError() const { return readError_; }
  // True only when all size bytes at offset were read.
  bool readAt(std::uint64_t offset, void* data, std::size_t size) { return readUpTo(offset, data, size) == size; }
  // True only when all size bytes were written at offset.
  bool writeAt(std::uint64_t offset, const void* data, std::size_t size);
  bool truncate(std::uint64_t size);
  // 0, or the error number of a failed close.
  int close();

 private:
  tSystemFile file_ = closedFile;
  std::uint64_t size_ = 0;
  std::int64_t modifiedNanoseconds_ = 0;
  std::uint64_t linkCount_ = 0;
  int readError_ = 0;
};

// A text log that lines are appended to, kept open between lines. Each
// line reaches the file in one write at its end, so lines already appended
// survive whatever happens later, and a line that does not fit leaves no
// part of itself behind.
class tAppendLog {
 public:
  tAppendLog() = default;
  ~tAppendLog();
  tAppendLog(const tAppendLog&) = delete;
  tAppendLog& operator=(const tAppendLog&) = delete;

  // Opens path for appending, created when missing, as a stream in mode
  // "at" would be (with the same owner when the run is root), but only as
  // openNoFollow takes a file: never through a symbolic link, and only a
  // regular file with one link. False (error number set) when it cannot be.
  bool open(const std::string& path);
  bool isOpen() const { return file_ != closedFile; }
  // False (error number set) when the line could not be appended whole.
  bool append(std::string_view line);
  // Waits until what was appended is on the disk, not only in the
  // system's cache, and with withEntry the file's name in its directory
  // too. False (error number set) when the system says it is not.
  bool sync(bool withEntry = false);
  int close();

 private:
  tSystemFile file_ = closedFile;
  std::string path_;
};

}  // namespace platform
