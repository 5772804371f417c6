// The parts of the file streams that only the C library is needed for:
// buffering, lines, the first failure remembered, the standard streams and
// the error numbers. Opening, positioning and syncing are each system's.

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/error_tap.h"
#include "platform/file_stream.h"
#include "platform/platform_rules.h"

namespace platform {

tFile::~tFile() { close(); }

tFile::tFile(tFile&& other) noexcept
    : stream_(other.stream_),
      owned_(other.owned_),
      text_(other.text_),
      error_(other.error_),
      readError_(other.readError_) {
  other.stream_ = nullptr;
  other.error_ = 0;
  other.readError_ = 0;
}

tFile& tFile::operator=(tFile&& other) noexcept {
  if (this != &other) {
    close();
    stream_ = other.stream_;
    owned_ = other.owned_;
    text_ = other.text_;
    error_ = other.error_;
    readError_ = other.readError_;
    other.stream_ = nullptr;
    other.error_ = 0;
    other.readError_ = 0;
  }
  return *this;
}

bool tFile::readFailed() {
  // The C library tries the system again on the next call after a failed
  // read, so the stream itself would go on past the bytes it lost.
  if (readError_ == 0 && std::ferror(stream_) != 0) readError_ = errno != 0 ? errno : EIO;
  return readError_ != 0;
}

std::size_t tFile::read(void* data, std::size_t size) {
  if (stream_ == nullptr || size == 0 || readError_ != 0) return 0;
  errno = 0;
  const std::size_t got = std::fread(data, 1, size, stream_);
  if (got < size) readFailed();
  return got;
}

bool tFile::readLine(std::string& line, std::size_t capacity) {
  line.clear();
  if (stream_ == nullptr || capacity < 2 || readError_ != 0) return false;
  errno = 0;
  while (line.size() < capacity - 1) {
    int c = std::getc(stream_);
    if (c == EOF) break;
    if (text_ && c == '\r') {
      // CRLF reads as the single line end a text stream gives.
      int next = std::getc(stream_);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        ungetc(next, stream_);
      }
    }
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  if (readFailed()) {
    line.clear();
    return false;
  }
  return !line.empty();
}

bool tFile::write(const void* data, std::size_t size) {
  if (stream_ == nullptr) {
    errno = EBADF;
    return false;
  }
  auto put = [this](const char* bytes, std::size_t count) {
    if (count == 0 || std::fwrite(bytes, 1, count, stream_) == count) return true;
    // A short write may leave part of the data on disk; remember it, so
    // that a later flush, sync or close cannot report the file as whole.
    if (error_ == 0) error_ = errno != 0 ? errno : EIO;
    return false;
  };
  std::string_view rest(static_cast<const char*>(data), size);
  if (!text_ || textLineEnd == "\n") return put(rest.data(), rest.size());
  while (!rest.empty()) {
    std::size_t newline = rest.find('\n');
    if (newline == std::string_view::npos) return put(rest.data(), rest.size());
    if (!put(rest.data(), newline) || !put(textLineEnd.data(), textLineEnd.size())) return false;
    rest.remove_prefix(newline + 1);
  }
  return true;
}

bool tFile::flush() {
  if (stream_ == nullptr) return false;
  if (std::fflush(stream_) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
  if (error_ == 0) return true;
  errno = error_;
  return false;
}

int tFile::close() {
  if (stream_ == nullptr) return 0;
  std::FILE* stream = stream_;
  stream_ = nullptr;
  int error = error_;
  error_ = 0;
  readError_ = 0;
  int result = owned_ ? std::fclose(stream) : std::fflush(stream);
  if (result != 0 && error == 0) error = errno != 0 ? errno : EIO;
  if (error != 0) errno = error;
  return error;
}

// The run time's standard streams keep their own line ends: its text mode
// puts CRLF at the end of every line on Windows.
tFile& standardOutput() {
  static tFile output(stdout, false);
  return output;
}

tFile& standardError() {
  static tFile error(stderr, false);
  return error;
}

void printError(std::string_view text) {
  standardOutput().flush();
  standardError().write(text);
  standardError().flush();
  tellErrorListener(text);
}

void printOutput(std::string_view text) { standardOutput().write(text); }

void printErrorOnOutput(std::string_view text) {
  printOutput(text);
  tellErrorListener(text);
}

int lastErrorNumber() { return errno; }

std::string errorText(int number) { return std::strerror(number); }

bool isMissingFileError(int number) { return number == ENOENT; }

bool isOutOfOpenFilesError(int number) { return number == EMFILE || number == ENFILE; }

bool tFile::adopt(int fd, const char* streamMode, bool text) {
  close();
  stream_ = streamOfDescriptor(fd, streamMode);
  if (stream_ == nullptr) return false;
  owned_ = true;
  error_ = 0;
  readError_ = 0;
  text_ = text;
  return true;
}

}  // namespace platform
