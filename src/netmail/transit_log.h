#pragma once
// The statistics log of one directory: opened at its first line and kept
// open for the rest, each line appended in one write.

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "support/address.h"

class tTransitLog {
 public:
  explicit tTransitLog(std::string statisticsPath) : path_(std::move(statisticsPath)) {}

  // Appends the line for a message with this date text, origin and sender
  // offset (as transitLine takes them), and any lines held before it. False
  // (error number set) when the line could not be written whole; the log
  // then holds no part of it, and the next line tries to open it again if
  // it could not be opened.
  bool log(std::string_view dateText, const tAddress& origin, std::optional<int> offsetMinutes);

  // The same line held back for the next flush; the bytes held so far.
  std::size_t hold(std::string_view dateText, const tAddress& origin, std::optional<int> offsetMinutes);
  // Appends the lines held back in one write. False (error number set) when
  // they could not be written whole; the log then holds none of them, and
  // they are dropped.
  bool flush();

 private:
  // Opened at the first line, and again after a failed open.
  bool opened();

  std::string path_;
  platform::tAppendLog file_;
  // The lines held are the first heldSize_ bytes of held_; the rest is
  // room already made, which each line is written into once. The room
  // grows as the lines need it and is kept from flush to flush, so a line
  // costs no allocation.
  std::string held_;
  std::size_t heldSize_ = 0;
};

// Prints that the log at statisticsPath could not take a line, with the
// reason of the last failure.
void reportTransitLogFailure(const std::string& statisticsPath);
