#pragma once
// Collects generated text and hands it to a stream in large pieces, so a
// view of a big tree neither writes byte by byte nor holds all of its
// output in memory. The first failed write is remembered.

#include <string>
#include <string_view>

#include "platform/platform.h"

class tOutputBuffer {
 public:
  explicit tOutputBuffer(platform::tFile& out) : out_(out) {}
  tOutputBuffer(const tOutputBuffer&) = delete;
  tOutputBuffer& operator=(const tOutputBuffer&) = delete;

  // The text to append to; call spill() now and then.
  std::string& text() { return text_; }
  void append(std::string_view part) { text_.append(part); }
  // Writes the collected text once it has grown large.
  void spill() {
    if (text_.size() >= spillSize) write();
  }
  // Writes what is left and flushes: true when every byte reached the stream.
  bool finish() {
    write();
    return ok_ && out_.flush();
  }

 private:
  static constexpr std::size_t spillSize = 1 << 16;
  void write() {
    if (ok_ && !text_.empty()) ok_ = out_.write(text_);
    text_.clear();
  }

  platform::tFile& out_;
  std::string text_;
  bool ok_ = true;
};
