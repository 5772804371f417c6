#pragma once
// The operations the program needs from the operating system. Everything
// that touches the system goes through here; platform_posix.cpp implements
// it for POSIX systems and platform_win32.cpp for Windows NT.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ---------------------------------------------------------------- streams

// What a reader saw of a file: a change of either means someone wrote it.
// Compared only with other stamps of the same file, so any resolution the
// system keeps will do.
struct tFileStamp {
  std::uint64_t size = 0;
  std::int64_t modifiedNanoseconds = 0;  // since 1970-01-01 00:00 UTC
  bool operator==(const tFileStamp& other) const = default;
};

// A buffered file stream that closes itself. The modes are the program's
// own: "rt" (configuration), "wt" (report), "at" (statistics log), "rb",
// "wb" and "r+b". Text streams write "\n" as the platform's line end and
// read LF and CRLF files alike; binary streams pass every byte unchanged.
class tFile {
 public:
  tFile() = default;
  ~tFile();
  tFile(tFile&& other) noexcept;
  tFile& operator=(tFile&& other) noexcept;
  tFile(const tFile&) = delete;
  tFile& operator=(const tFile&) = delete;

  // Opens path in one of the modes above; false (with the error number set)
  // when the file cannot be opened. The open never waits (a FIFO with no
  // partner does not hang the run) and takes only a regular file, except
  // that "wt" also takes a terminal, a pipe or a character device such as
  // the standard output's.
  bool open(const std::string& path, std::string_view mode);
  // Opens the report file as "wt" does, but leaves its content until
  // discardContent(): a run that ends before its report (another run
  // holding the lock, say) leaves the last report whole.
  bool openReport(const std::string& path);
  // The same, but a path that is a symbolic link is refused: message files
  // come from outside, and a link must not let one stand for another file.
  bool openNoFollow(const std::string& path, std::string_view mode);
  bool isOpen() const { return stream_ != nullptr; }

  // Reads up to size bytes; returns how many were read.
  std::size_t read(void* data, std::size_t size);
  // True only when all size bytes were read.
  bool readExact(void* data, std::size_t size) { return read(data, size) == size; }
  // Reads one line of at most capacity - 1 bytes, its line end kept; a
  // longer line comes in several pieces. False at the end of the file.
  bool readLine(std::string& line, std::size_t capacity);

  // True only when every byte was written.
  bool write(const void* data, std::size_t size);
  bool write(std::string_view text) { return write(text.data(), text.size()); }

  bool seek(std::uint64_t offset);
  bool flush();
  // Flushes and makes the content durable on disk.
  bool sync();
  bool truncate(std::uint64_t size);
  std::optional<std::uint64_t> size();
  // The size and modification time of the open file, as the system
  // reports them now; none when they cannot be had.
  std::optional<tFileStamp> stamp();
  // Empties a regular file; other kinds of file have nothing to discard.
  bool discardContent();

  // Closes the stream: 0 on success, otherwise the error number of the
  // first failure, an earlier failed write or flush included, so a caller
  // that checks only the close still learns that data was lost. Closing a
  // stream that is not open gives 0.
  int close();

 private:
  friend class tReplacement;
  friend tFile& standardOutput();
  friend tFile& standardError();
  tFile(std::FILE* stream, bool owned) : stream_(stream), owned_(owned) {}
  bool openFile(const std::string& path, std::string_view mode, bool followLinks);
  // Takes over an open descriptor as a stream; it is closed on failure.
  bool adopt(int fd, const char* streamMode, bool text);

  std::FILE* stream_ = nullptr;
  bool owned_ = true;
  bool text_ = false;
  // The error number of the first failed write or flush; once set, flush
  // and sync fail and close reports it.
  int error_ = 0;
};

// The standard streams; they stay open for the whole run.
tFile& standardOutput();
tFile& standardError();

// Writes a message on the error stream. The standard output is flushed
// first, so a capture of both streams keeps the order of events.
void printError(std::string_view text);
// Writes a message on the standard output.
void printOutput(std::string_view text);
// Writes an error message on the standard output, where the database's
// close error has always gone; it is heard as printError's messages are.
void printErrorOnOutput(std::string_view text);

// Hears every message printed with printError or printErrorOnOutput, after
// it was written (the run log keeps a copy of each).
class tErrorListener {
 public:
  virtual void heard(std::string_view text) = 0;

 protected:
  ~tErrorListener() = default;
};

// Makes listener hear the error messages for the tap's lifetime; the
// listener it replaced hears them again afterwards.
class tErrorTap {
 public:
  explicit tErrorTap(tErrorListener& listener);
  ~tErrorTap();
  tErrorTap(const tErrorTap&) = delete;
  tErrorTap& operator=(const tErrorTap&) = delete;

 private:
  tErrorListener* replaced_;
};

// --------------------------------------------------------------- files

bool removeFile(const std::string& path);

// The number of the last failure and the system's text for a number.
int lastErrorNumber();
std::string errorText(int number);
// Whether an error number says that the file does not exist.
bool isMissingFileError(int number);

// Whether path names an existing regular file (a directory does not count;
// a path holding "*" or "?" counts as missing). Returns the path as found.
std::optional<std::string> findRegularFile(const std::string& path);

class tPinnedFile;

// Writes a file so that the old content stays whole until the new content
// is complete: the new content goes to a temporary file beside the target,
// named "." + the target's name (its first 200 bytes) + "." + 6 letters or
// digits,
// and commit() syncs it and moves it over the target in one step. When the
// target is a symbolic link, the file it points to is replaced.
class tReplacement {
 public:
  tReplacement() = default;
  ~tReplacement();
  tReplacement(const tReplacement&) = delete;
  tReplacement& operator=(const tReplacement&) = delete;

  // Creates the temporary file; false (error number set) when it cannot be.
  bool begin(const std::string& target);
  // The same for a pinned file: the temporary file goes beside the entry
  // that was pinned, and commit() replaces that entry only while the
  // pinned path still leads to it and it still holds the pinned file
  // (otherwise commit fails and nothing is replaced).
  bool begin(const tPinnedFile& target);
  tFile& file() { return file_; }
  // Syncs, closes and renames; 0 on success, otherwise the error number,
  // in which case the temporary file is removed and the target untouched.
  int commit();
  // Removes the temporary file; the target is untouched.
  void abandon();

 private:
  bool createTemporary();

  tFile file_;
  std::string target_;
  std::string temporary_;
  const tPinnedFile* pinned_ = nullptr;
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
// (a run killed inside a save): the regular files named as tReplacement
// names its temporary files for this target, and nothing else. Only call it
// while holding the run's lock, so no replacement in progress is taken for
// a leftover.
void removeStaleReplacements(const std::string& target);

// ---------------------------------------------------------- directories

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
// tell its kind.
tNameList listMessageFiles();

// Orders two names as findMessageFiles does: negative, 0 or positive.
int compareFileNames(std::string_view a, std::string_view b);

std::optional<std::string> currentDirectory();
bool changeDirectory(const std::string& path);
// The full path of a path, relative ones taken from the working directory.
std::optional<std::string> fullPath(const std::string& path);
// Makes drive number (1 = A) current. Systems without drives ignore it.
void selectDrive(int number);

// ----------------------------------------------------------- path parts

// "/" on POSIX, the backslash on Windows.
extern const char pathSeparator;
// The line end a text stream writes for "\n": "\n" on POSIX, CRLF on
// Windows.
extern const std::string_view textLineEnd;

struct tPathParts {
  std::string drive;      // empty where there are no drives
  std::string directory;  // ends with the separator when not empty
  std::string name;
  std::string extension;  // with its leading "."
};

tPathParts splitPath(std::string_view path);
std::string joinPath(const tPathParts& parts);

// --------------------------------------------------------------- program

// The running program's process number.
long processId();

// The full path of the running program file.
std::string programPath(const char* argumentZero);

// The configuration files this system's conventions provide for a program,
// in the order they are to be tried: on POSIX systems
// ${XDG_CONFIG_HOME:-$HOME/.config}/program/fileName (an empty or relative
// XDG_CONFIG_HOME counts as unset), then SYSCONFDIR/fileName, the system
// configuration directory the program was built for.
std::vector<std::string> conventionalConfigurationFiles(std::string_view program, std::string_view fileName);

// The value of an environment variable as set at start, or none. Names
// match without regard to ASCII letter case.
std::optional<std::string> environmentValue(std::string_view name);

// ------------------------------------------------------------------ time

struct tCalendarTime {
  int year = 0;    // full year
  int month = 0;   // 1 to 12; localSeconds carries 13 into the next year
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The local date and time of day.
tCalendarTime localNow();
// Seconds since 1970-01-01 00:00 UTC.
std::int64_t currentSeconds();
// Milliseconds of a clock that only moves forward, for elapsed times.
std::int64_t steadyMilliseconds();
// The local calendar fields of such seconds.
tCalendarTime localTime(std::int64_t seconds);
// The universal calendar fields of such seconds.
tCalendarTime universalTime(std::int64_t seconds);
// The seconds of a local calendar time, daylight saving decided by the
// conversion; none when the time cannot be represented.
std::optional<std::int64_t> localSeconds(const tCalendarTime& time);

// --------------------------------------------------------------- profile

// A named binary value in the user's profile, under an application name and
// a key. Reading fills at most size bytes and returns how many it found.
std::optional<std::size_t> queryProfileData(std::string_view application, std::string_view key,
                                            void* data, std::size_t size);
bool writeProfileData(std::string_view application, std::string_view key, const void* data,
                      std::size_t size);

// ----------------------------------------------------------- run control

// Makes a write beyond the process's file-size limit fail with an error
// (EFBIG) instead of ending the process, so that the caller can undo it.
// Systems without such a signal have nothing to do.
void ignoreFileSizeLimitSignal();

// Nanoseconds since 1970-01-01 00:00 UTC, the clock of tFileStamp.
std::int64_t currentNanoseconds();

// An exclusive lock that every run of the program honours, held until the
// object is destroyed or the process ends: the system releases it when a
// process dies however it dies, so a killed run leaves no lock behind.
// POSIX: flock. Windows: LockFileEx on the same files.
class tRunLock {
 public:
  enum class tResult { locked, busy, failed };
  tRunLock() = default;
  ~tRunLock();
  tRunLock(tRunLock&& other) noexcept;
  tRunLock& operator=(tRunLock&&) = delete;
  tRunLock(const tRunLock&) = delete;
  tRunLock& operator=(const tRunLock&) = delete;

  // Locks the file at path, created empty when missing, waiting at most
  // waitSeconds for another holder to let go: busy when it did not,
  // failed (error number set) when the file cannot be had.
  tResult lockFile(const std::string& path, int waitSeconds);
  // Locks a directory for the program's runs. POSIX locks the directory
  // itself; a system that cannot lock a directory locks a file inside it
  // whose name never ends in ".msg".
  tResult lockDirectory(const std::string& path, int waitSeconds);
  // Shares the lock of the file at path with other readers (the views),
  // waiting at most waitSeconds while a run holds it. The file is never
  // created: when it does not exist the result is failed with the error
  // number of a missing file, and no run holds it. Windows: LockFileEx
  // without LOCKFILE_EXCLUSIVE_LOCK.
  tResult shareFile(const std::string& path, int waitSeconds);

 private:
  tResult lockDescriptor(int fd, int waitSeconds, bool shared = false);
  int fd_ = -1;
};

// The canonical form of an existing path (links resolved, absolute), so
// that two names of one directory are known as one; none when it does not
// exist.
std::optional<std::string> canonicalPath(const std::string& path);

// Test seam: a named point of the run at which a test can stop or hold the
// process. When the environment variable TARNWICK_TEST_POINT is
// "name:occurrence:kill", the process is killed (as by SIGKILL, without any
// clean-up) when it reaches the named point for that occurrence; with
// "name:occurrence:N" it sleeps N milliseconds there instead. Nothing
// happens otherwise. Only the fault tests set the variable; it is read at
// the first point a process reaches.
void testPoint(std::string_view name, std::uint64_t occurrence);

// ---------------------------------------------------------- scan files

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

  // Reads from offset until size bytes are read or the file ends; the
  // number read (fewer also after a failure).
  std::size_t readUpTo(std::uint64_t offset, void* data, std::size_t size);
  // One read of up to size bytes at offset, the number read: a regular
  // file gives fewer only at its end, so asking one byte more than the file
  // holds reads it whole and finds the end in one system call.
  std::size_t readOnce(std::uint64_t offset, void* data, std::size_t size);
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
  // "at" would be; false (error number set) when it cannot be.
  bool open(const std::string& path);
  bool isOpen() const { return file_ != closedFile; }
  // False (error number set) when the line could not be appended whole.
  bool append(std::string_view line);
  int close();

 private:
  tSystemFile file_ = closedFile;
};

}  // namespace platform
