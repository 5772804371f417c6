#pragma once
// tReadAhead: the message files of a name list read whole, in the list's
// order, on a thread of its own while the scan works on the messages read
// before them. Opening, reading and closing a file costs the system about
// as much as everything the scan does with a new message; side by side, a
// directory takes the longer of the two instead of their sum.
//
// Each message reads exactly as it would if the scan read it itself at
// that moment; only the moment is a little earlier. No more than a few
// dozen messages and a few MiB wait at a time; a message larger than the
// scan keeps in its buffers is read by the scan itself when it comes to
// it. Where no thread can be started, or the process may run on one
// processor only (where the reader would take turns with the scan and
// only add the cost of handing over), each message is read when it is
// asked for.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "netmail/buffer_pool.h"
#include "netmail/byte_buffer.h"
#include "netmail/message_outcome.h"
#include "netmail/msg_reader.h"
#include "platform/platform.h"

// One message file read whole: its bytes, then the room asked for. The
// text runs from the end of the header to textEnd, the first NUL at or
// after the header, or the end of the file when there is none.
struct tMessage {
  char* bytes = nullptr;
  std::size_t size = 0;
  std::size_t textEnd = 0;

  std::string_view text() const { return {bytes + msgHeaderSize, textEnd - msgHeaderSize}; }
};

// Larger files are no netmail a tosser writes; reading one whole could
// exhaust the memory of the machine.
inline constexpr std::uint64_t maxMessageSize = 64u << 20;

// How the read of one file went: counted when it was read whole into
// buffer, otherwise why not (unopenable, notMessage, beingWritten or
// unreadable).
struct tMessageRead {
  tMessageOutcome outcome = tMessageOutcome::unreadable;
  tMessage message;
  // At the open.
  std::int64_t modifiedNanoseconds = 0;
  // The file, still open, of a message read whole when the reader was
  // asked to keep files open; closed otherwise.
  platform::tMessageFile file;
  // Why the file could not be opened (unopenable) or read whole
  // (unreadable: no memory for it, or the system's reason the read
  // failed), or 0.
  int error = 0;
};

// Reads the file name whole in one read, leaving room bytes free behind it
// (at least one). Opened for writing even when nothing is to be written: a
// message this system may not change is not one it reads. leaveAccessTime
// as for platform::tMessageFile::open. With keepOpen the file of a message
// read whole stays open in the result.
tMessageRead readMessageFile(const char* name, std::size_t room, tByteBuffer& buffer, bool& leaveAccessTime,
                             bool keepOpen = false);

class tReadAhead {
 public:
  // How the files are read: ahead on a thread where one can be started
  // and a second processor is usable, or each when it is asked for.
  enum class tMode { ahead, whenAsked };
  // The ring's buffers draw from pool, and so do, after the first
  // exchange, the caller's: the memory goes back and forth between the
  // two threads through the one pool, which outlives the reader. With
  // keepFilesOpen each message read whole comes with its file still open:
  // no more files are open at a time than messages wait in the ring, nor
  // more than leave the scan room for its own; should the process find no
  // room for another all the same, the reader keeps none from then on.
  tReadAhead(const platform::tNameList& names, std::size_t room, tBufferPool& pool, tMode mode = tMode::ahead,
             bool keepFilesOpen = false);
  // Stops the reader, whatever it has read that was not asked for.
  ~tReadAhead();
  tReadAhead(const tReadAhead&) = delete;
  tReadAhead& operator=(const tReadAhead&) = delete;

  // The read of the next file of the list, the first on the first call;
  // at most once for each name. Its bytes are in buffer: the buffer's
  // memory is exchanged for the reader's, so they stay the caller's for as
  // long as it keeps the buffer.
  tMessageRead next(tByteBuffer& buffer);

  // Whether a reader thread was started.
  bool readsAhead() const { return reader_.joinable(); }

 private:
  struct tSlot {
    tByteBuffer buffer;
    tMessageRead read;
    // Not read: too large to wait beside others; the scan reads it.
    bool deferred = false;
  };

  // Both with mutex_ held.
  bool readerMayRead() const;
  bool scanMayTake() const;
  void readAll();
  void readInto(std::size_t index, tSlot& slot, bool keepFile);
  tSlot& slotOf(std::size_t index) { return slots_[index % slots_.size()]; }

  const platform::tNameList& names_;
  const std::size_t room_;
  const bool keepFilesOpen_;
  // The reader's own: it stops keeping files open once the process has no
  // room for another, so that the scan can still open its own.
  bool readerKeepsFiles_;
  std::vector<tSlot> slots_;
  // The most files the ring holds open at a time, set before the reader
  // starts from the room the process has.
  std::size_t keptLimit_ = 0;
  // One for each side, as each reads files of its own.
  bool leaveAccessTime_ = true;
  bool scanLeavesAccessTime_ = true;

  std::mutex mutex_;
  std::condition_variable readerWakes_;
  std::condition_variable scanWakes_;
  // Guarded by mutex_: the files read so far and the ones handed out, both
  // counted from the start of the list; the bytes and the open files read
  // and not handed out.
  std::size_t read_ = 0;
  std::size_t taken_ = 0;
  std::size_t heldBytes_ = 0;
  std::size_t keptFiles_ = 0;
  // The reader ended, with every file or early; the scan reads the rest.
  bool readerDone_ = false;
  bool readerWaits_ = false;
  bool scanWaits_ = false;
  bool stopping_ = false;

  // Last: started when everything it uses is in place.
  std::thread reader_;
};
