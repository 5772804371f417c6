#pragma once
// Buffered file streams that close themselves, the standard streams, the
// error messages and the system's error numbers.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class tReplacement;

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
  // the standard output's. A file the open creates while the run is root
  // takes the owner and group of its directory (POSIX), so that the node's
  // own user can still write it on a later run.
  bool open(const std::string& path, std::string_view mode);
  // Opens the report file as "wt" does, but leaves its content until
  // discardContent(): a run that ends before its report (another run
  // holding the lock, say) leaves the last report whole.
  bool openReport(const std::string& path);
  // The same, but a path that is a symbolic link (ELOOP) or the name of a
  // file with more than one hard link (EMLINK) is refused: message files
  // and the logs lie in directories that others write, and a planted link
  // must not let one name stand for another file. "at" creates a missing
  // file, never one at the end of a link.
  bool openNoFollow(const std::string& path, std::string_view mode);
  bool isOpen() const { return stream_ != nullptr; }

  // Reads up to size bytes; returns how many were read: fewer at the end
  // of the file or after a failed read, which only readError() tells apart.
  std::size_t read(void* data, std::size_t size);
  // True only when all size bytes were read.
  bool readExact(void* data, std::size_t size) { return read(data, size) == size; }
  // Reads one line of at most capacity - 1 bytes, its line end kept; a
  // longer line comes in several pieces. False at the end of the file, and
  // after a failed read, also for the part of a line read before it.
  bool readLine(std::string& line, std::size_t capacity);
  // 0, or the error number of the first read that failed since the open.
  // A stream gives nothing more after it: a disk that could not give one
  // piece must not have the next one taken for the rest of the file.
  int readError() const { return readError_; }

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
  // Whether a read has failed, which the stream's error flag tells after
  // a short read or an EOF; the first failure's number is kept.
  bool readFailed();
  // Takes over an open descriptor as a stream; it is closed on failure.
  bool adopt(int fd, const char* streamMode, bool text);

  std::FILE* stream_ = nullptr;
  bool owned_ = true;
  bool text_ = false;
  // The error number of the first failed write or flush; once set, flush
  // and sync fail and close reports it.
  int error_ = 0;
  int readError_ = 0;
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

// The line end a text stream writes for "\n": "\n" on POSIX, CRLF on
// Windows.
extern const std::string_view textLineEnd;

// The number of the last failure and the system's text for a number.
int lastErrorNumber();
std::string errorText(int number);
// Whether an error number says that the file does not exist.
bool isMissingFileError(int number);
// Whether an error number says that the process or the system has no room
// for another open file.
bool isOutOfOpenFilesError(int number);

}  // namespace platform
