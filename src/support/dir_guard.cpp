#include "support/dir_guard.h"

#include "platform/platform.h"
#include "support/format.h"

tDirGuard::tDirGuard(const char* directory) {
  saved_ = platform::currentDirectory();
  // Without a directory to come back to the guard changes nothing.
  if (!saved_) {
    error_ = platform::lastErrorNumber();
    return;
  }
  if (directory == nullptr) return;

  std::string target = directory;
  // One trailing separator is dropped, except from a root: "/" and "C:\"
  // name the root, while "C:" would name the drive's current directory.
  if (target.size() > 1 && target.back() == platform::pathSeparator && target[target.size() - 2] != ':') {
    target.pop_back();
  }

  // An empty name fails before any system call, with no reason to give.
  if (target.empty()) return;
  std::optional<std::string> full = platform::fullPath(target);
  if (!full) {
    error_ = platform::lastErrorNumber();
    return;
  }
  // Drive letters exist only on some systems; selecting one is harmless
  // elsewhere.
  if (!full->empty()) {
    char first = (*full)[0];
    if (first >= 'a' && first <= 'z') first = static_cast<char>(first - 'a' + 'A');
    platform::selectDrive(first - 64);
  }
  if (platform::changeDirectory(*full)) {
    entered_ = 1;
  } else {
    error_ = platform::lastErrorNumber();
  }
}

tDirGuard::~tDirGuard() {
  if (!saved_) return;
  if (!saved_->empty()) platform::selectDrive((*saved_)[0] - 64);
  platform::changeDirectory(*saved_);
}

void reportUnenterableDirectory(const char* directory, int error) {
  if (error == 0) {
    platform::printError(formatText("Can not change directory to netmail dir: [%s]\n", directory));
    return;
  }
  platform::printError(formatText("Can not change directory to netmail dir: [%s]: %s\n", directory,
                                  platform::errorText(error).c_str()));
}
