#pragma once
// What became of one *.msg file in a run.

#include <cstddef>

enum class tMessageOutcome {
  counted,           // new: merged, then stamped (unless NOVIA) and logged
  handledBefore,     // holds this system's Via line already
  unopenable,        // could not be opened (a link, no permission)
  notMessage,        // shorter than a header, or too large for netmail
  beingWritten,      // its size changed while it was read, or it has no end yet
  unreadable,        // a read failed
  highwater,         // the tosser's highwater record
  stampFailed,       // the Via line could not be written; left as it was
  changedSinceRead,  // written to between the read and the stamp; left for the next run
  leftForNextRun,    // not stamped, since the statistics log could not take a line
  hardLinked,        // the file has another name too, which may be anyone's file
  mergedAgain,       // stamped by a run that never saved: merged once more, not touched
};
inline constexpr std::size_t messageOutcomeCount = 12;
