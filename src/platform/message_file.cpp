// The parts of the scan's message files that are the same on every system:
// a read of a given size made of the system's single reads, and an open
// file handed from one owner to the next.

#include "platform/message_file.h"

#include <utility>

namespace platform {

tMessageFile::tMessageFile(tMessageFile&& other) noexcept
    : file_(std::exchange(other.file_, closedFile)),
      size_(other.size_),
      modifiedNanoseconds_(other.modifiedNanoseconds_),
      linkCount_(other.linkCount_),
      readError_(other.readError_) {}

tMessageFile& tMessageFile::operator=(tMessageFile&& other) noexcept {
  if (this != &other) {
    close();
    file_ = std::exchange(other.file_, closedFile);
    size_ = other.size_;
    modifiedNanoseconds_ = other.modifiedNanoseconds_;
    linkCount_ = other.linkCount_;
    readError_ = other.readError_;
  }
  return *this;
}

std::size_t tMessageFile::readUpTo(std::uint64_t offset, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const std::size_t got = readOnce(offset, bytes + done, size - done);
    if (got == 0) break;
    done += got;
    offset += got;
  }
  return done;
}

}  // namespace platform
