#pragma once
// tDirGuard: makes a directory the working directory while the guard lives
// and restores the previous one when it is destroyed.

#include <optional>
#include <string>

class tDirGuard {
 public:
  // Saves the working directory and changes into directory (a relative one
  // is taken from the working directory). A null directory only saves.
  explicit tDirGuard(const char* directory);
  ~tDirGuard();
  tDirGuard(const tDirGuard&) = delete;
  tDirGuard& operator=(const tDirGuard&) = delete;

  // 1 when the change succeeded, else 0.
  int entered() const { return entered_; }
  // The system's error number when a system call made the change fail;
  // 0 when it succeeded or failed without one (an empty name).
  int error() const { return error_; }

 private:
  std::optional<std::string> saved_;
  int entered_ = 0;
  int error_ = 0;
};

// Names a netmail directory that cannot be entered on the error stream,
// with the system's reason when error is one.
void reportUnenterableDirectory(const char* directory, int error);

// Does work with a netmail directory as the working directory; false, the
// directory named on the error stream, when it cannot be entered.
template <typename tWork>
bool inNetmailDirectory(const char* directory, tWork&& work) {
  tDirGuard guard(directory);
  if (!guard.entered()) {
    reportUnenterableDirectory(directory, guard.error());
    return false;
  }
  work();
  return true;
}
