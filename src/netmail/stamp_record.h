#pragma once
// The record of stamps not yet saved. A run stamps each new message as it
// reads it, while the routes merged from the message reach the database
// only with the save at the end of the run. So before the first message
// gets a stamp of a new second, that stamp goes into a small file beside
// the database and onto the disk; the save removes the file. A run that
// finds the file, left by a run that never saved (killed, or its save
// failed), merges the messages that carry one of those stamps once more:
// no route is lost, and no message is stamped or logged twice.
//
// The file holds one stamp a line, as the Via line has it
// ("@20261225.173304", or with ".UTC"). A last line without its line end
// is the write a kill cut short, before any message got that stamp; the
// next stamp starts a line of its own after it.

#include <string>
#include <string_view>
#include <functional>
#include <unordered_set>

#include "platform/platform.h"

// The record lies beside the database file it belongs to.
std::string stampRecordPath(const std::string& databasePath);

class tStampRecord {
 public:
  tStampRecord() = default;
  tStampRecord(const tStampRecord&) = delete;
  tStampRecord& operator=(const tStampRecord&) = delete;

  // Takes the record at path and reads what an unfinished run left there,
  // if anything; an empty path (no database) keeps none. False, with the file
  // and the reason printed, when a record is there but cannot be read: the
  // messages it names could not be told from the others. A line that is no
  // stamp is printed too, and passed over; damaged() then says so.
  bool load(std::string path);
  bool damaged() const { return damaged_; }

  // Whether an unfinished run wrote this stamp (loaded, not noted).
  bool holds(std::string_view stamp) const { return left_.find(stamp) != left_.end(); }
  bool holdsAny() const { return !left_.empty(); }

  // Puts stamp in the record, on the disk, unless it is there already;
  // called before the first message gets it. False, with the file and the
  // reason printed, when it could not be written: that stamp must not be
  // written into any message.
  bool note(const std::string& stamp);

  // After the save: the record goes, with whatever it held. False, with the
  // file and the reason printed, when it is there and could not be removed.
  bool clear();

 private:
  // Looked up by a view of the message's own line, without a copy.
  struct tStampHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view stamp) const { return std::hash<std::string_view>{}(stamp); }
  };
  std::string path_;
  std::unordered_set<std::string, tStampHash, std::equal_to<>> left_;
  std::string lastNoted_;
  platform::tAppendLog file_;
  bool exists_ = false;
  bool damaged_ = false;
  // The file ends with a line end (or is empty or new).
  bool startsLine_ = true;
};
