#include "netmail/read_ahead.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/open_files.h"
#include "platform/processor_cores.h"

namespace {

// The ring of messages read and not yet asked for. Either side, once it
// had to wait, waits until it can go on for a batch of messages: handing
// over message by message would cost two system calls for each.
constexpr std::size_t slotCount = 64;
constexpr std::size_t batch = 16;
// The reader reads no further while this much waits, and leaves a message
// larger than the scan keeps in its buffers to the scan, which reads it
// when it comes to it: such a message never waits beside another one.
constexpr std::size_t heldLimit = std::size_t{4} << 20;
constexpr std::size_t largestReadAhead = tByteBuffer::keptSize;
// What each slot's buffer keeps between messages.
constexpr std::size_t slotKeptBytes = std::size_t{16} << 10;
// The files the scan opens beside those it is handed: the message it
// stamps, the statistics log, the record of stamps, a message it reads or
// restores by name, and what the C library opens on its own (the zone
// file). The reader keeps files open only while this many stay free.
constexpr std::size_t filesLeftToTheScan = 16;

// How many files the ring may hold open at a time.
std::size_t keptFilesLimit(bool keepFilesOpen, std::size_t slots) {
  if (!keepFilesOpen) return 0;
  const std::size_t left = platform::openFilesLeft();
  return left > filesLeftToTheScan ? std::min(slots, left - filesLeftToTheScan) : 0;
}

// Reads the open file whole in one read, as readMessageFile describes.
tMessageOutcome readWhole(platform::tMessageFile& file, tByteBuffer& buffer, std::size_t room, tMessage& message) {
  // A file shorter than the header is not a message, and nothing in it is
  // ever changed.
  if (file.size() < msgHeaderSize || file.size() > maxMessageSize) return tMessageOutcome::notMessage;
  const std::size_t size = static_cast<std::size_t>(file.size());
  char* bytes = buffer.reserve(size + std::max<std::size_t>(room, 1));
  if (bytes == nullptr) return tMessageOutcome::unreadable;
  // One byte more than the file had when it was opened, so that one read
  // finds the end too: a file that grew or shrank since is being written by
  // someone else and is left for the next run. A read that stops short of
  // the size seen at the open is not taken for the end; the rest is asked
  // for.
  std::size_t got = file.readOnce(0, bytes, size + 1);
  if (got < size) got += file.readUpTo(got, bytes + got, size + 1 - got);
  // A read that failed is heard; one that found another size is not.
  if (file.readError() != 0) return tMessageOutcome::unreadable;
  if (got != size) return tMessageOutcome::beingWritten;
  message.bytes = bytes;
  message.size = size;
  const void* nul = std::memchr(bytes + msgHeaderSize, '\0', size - msgHeaderSize);
  message.textEnd = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes) : size;
  return tMessageOutcome::counted;
}

// The read of name, or none (deferred) when the file holds more than
// largest bytes of a message.
tMessageRead readUpToSize(const char* name, std::size_t room, tByteBuffer& buffer, bool& leaveAccessTime,
                          std::size_t largest, bool keepOpen, bool& deferred) {
  tMessageRead read;
  deferred = false;
  platform::tMessageFile file;
  if (!file.open(name, true, &leaveAccessTime)) {
    read.outcome = tMessageOutcome::unopenable;
    read.error = platform::lastErrorNumber();
    return read;
  }
  // A tosser writes each message under one name. A second name may be a
  // link that someone who can write the directory made to a file of
  // another user, which the stamp would then write.
  if (file.linkCount() > 1) {
    read.outcome = tMessageOutcome::hardLinked;
    return read;
  }
  if (file.size() > largest && file.size() <= maxMessageSize) {
    deferred = true;
    return read;
  }
  read.outcome = readWhole(file, buffer, room, read.message);
  // Short of memory for its bytes, unless the system failed the read.
  if (read.outcome == tMessageOutcome::unreadable) read.error = file.readError() != 0 ? file.readError() : ENOMEM;
  read.modifiedNanoseconds = file.modifiedNanoseconds();
  if (keepOpen && read.outcome == tMessageOutcome::counted) read.file = std::move(file);
  return read;
}

}  // namespace

tMessageRead readMessageFile(const char* name, std::size_t room, tByteBuffer& buffer, bool& leaveAccessTime,
                             bool keepOpen) {
  bool deferred = false;
  return readUpToSize(name, room, buffer, leaveAccessTime, maxMessageSize, keepOpen, deferred);
}

tReadAhead::tReadAhead(const platform::tNameList& names, std::size_t room, tBufferPool& pool, tMode mode,
                       bool keepFilesOpen)
    : names_(names),
      room_(room),
      keepFilesOpen_(keepFilesOpen),
      readerKeepsFiles_(keepFilesOpen),
      slots_(std::min(slotCount, names.size())) {
  for (tSlot& slot : slots_) slot.buffer.drawFrom(pool);
  if (names.size() == 0 || mode == tMode::whenAsked || platform::usableProcessors() < 2) {
    readerDone_ = true;
    return;
  }
  // Only a reader keeps files for the scan; the room is told before it starts.
  keptLimit_ = keptFilesLimit(keepFilesOpen, slots_.size());
  try {
    reader_ = std::thread([this] { readAll(); });
  } catch (const std::system_error&) {
    readerDone_ = true;
  }
}

tReadAhead::~tReadAhead() {
  if (!reader_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  readerWakes_.notify_one();
  reader_.join();
}

bool tReadAhead::readerMayRead() const {
  return stopping_ || (read_ - taken_ + batch <= slots_.size() && heldBytes_ <= heldLimit);
}

bool tReadAhead::scanMayTake() const {
  return readerDone_ || read_ - taken_ >= batch || (read_ > taken_ && readerWaits_);
}

void tReadAhead::readAll() {
  try {
    for (std::size_t index = 0; index < names_.size(); ++index) {
      bool keepFile = false;
      {
        std::unique_lock lock(mutex_);
        if (read_ - taken_ >= slots_.size() || heldBytes_ > heldLimit) {
          readerWaits_ = true;
          if (scanWaits_ && scanMayTake()) scanWakes_.notify_one();
          readerWakes_.wait(lock, [this] { return readerMayRead(); });
          readerWaits_ = false;
        }
        if (stopping_) break;
        // Only the scan lowers the count of files kept, so there is room
        // for this one until it is handed over.
        keepFile = readerKeepsFiles_ && keptFiles_ < keptLimit_;
      }
      tSlot& slot = slotOf(index);
      readInto(index, slot, keepFile);
      std::lock_guard lock(mutex_);
      read_ = index + 1;
      heldBytes_ += slot.read.message.size;
      if (slot.read.file.isOpen()) ++keptFiles_;
      if (scanWaits_ && scanMayTake()) scanWakes_.notify_one();
    }
  } catch (...) {
    // Whatever stopped the reader, the scan reads the rest itself.
  }
  std::lock_guard lock(mutex_);
  readerDone_ = true;
  readerWaits_ = false;
  scanWakes_.notify_one();
}

void tReadAhead::readInto(std::size_t index, tSlot& slot, bool keepFile) {
  slot.read = readUpToSize(names_.name(index), room_, slot.buffer, leaveAccessTime_, largestReadAhead, keepFile,
                           slot.deferred);
  // Something else filled the process's share after all: the scan opens
  // this one itself when it comes to it, and the reader keeps no more.
  if (slot.read.outcome == tMessageOutcome::unopenable && platform::isOutOfOpenFilesError(slot.read.error)) {
    slot.deferred = true;
    readerKeepsFiles_ = false;
  }
}

tMessageRead tReadAhead::next(tByteBuffer& buffer) {
  const std::size_t index = taken_;
  bool wasRead = false;
  {
    std::unique_lock lock(mutex_);
    if (read_ == index && !readerDone_) {
      scanWaits_ = true;
      scanWakes_.wait(lock, [this] { return scanMayTake(); });
      scanWaits_ = false;
    }
    wasRead = read_ > index;
    if (!wasRead) taken_ = index + 1;
  }
  // The reader stopped before this file, or never ran.
  if (!wasRead) return readMessageFile(names_.name(index), room_, buffer, scanLeavesAccessTime_, keepFilesOpen_);

  tSlot& slot = slotOf(index);
  const std::size_t held = slot.read.message.size;
  const bool heldFile = slot.read.file.isOpen();
  tMessageRead read;
  if (slot.deferred) {
    read = readMessageFile(names_.name(index), room_, buffer, scanLeavesAccessTime_, keepFilesOpen_);
  } else {
    read = std::move(slot.read);
    buffer.swap(slot.buffer);
    slot.buffer.trimTo(slotKeptBytes);
  }
  std::lock_guard lock(mutex_);
  taken_ = index + 1;
  heldBytes_ -= held;
  if (heldFile) --keptFiles_;
  if (readerWaits_ && readerMayRead()) readerWakes_.notify_one();
  return read;
}
