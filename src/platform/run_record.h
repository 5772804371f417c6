#pragma once
// The run record: a count of the program's starts kept in the user's
// profile under the application "Quorvale" and the key "Tarnwick", as
// 8 bytes, little-endian: the words 0 and 3, then the number of runs.

namespace platform {

// Adds one start to the record. Every failure is ignored; prints nothing.
void updateRunRecord();

}  // namespace platform
