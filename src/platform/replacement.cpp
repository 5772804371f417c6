// The parts of a replacement around the system's move, and the pinned
// file, the same on every system: which file is the target, the checks
// before the move, and the temporary file removed when anything fails.
// Creating the temporary file and the move itself are each system's.

#include <cerrno>

#include "platform/directory.h"
#include "platform/platform_rules.h"
#include "platform/replacement.h"

namespace platform {

void tPinnedFile::pin(const std::string& path) {
  original_ = path;
  resolved_ = path.empty() ? std::string() : resolveFully(path);
  refresh();
}

void tPinnedFile::refresh() {
  tEntryIdentity identity = identityOf(resolved_);
  existed_ = identity.exists;
  device_ = identity.device;
  fileId_ = identity.file;
}

bool tPinnedFile::unchanged() const {
  if (original_.empty() || resolveFully(original_) != resolved_) return false;
  tEntryIdentity identity = identityOf(resolved_);
  if (identity.exists != existed_) return false;
  return !identity.exists || (identity.device == device_ && identity.file == fileId_);
}

namespace {

// A pinned file names a file, not a directory, and still leads where it did.
bool isUsablePin(const tPinnedFile& target) {
  if (target.resolved().empty() || pathSeparators.find(target.resolved().back()) != std::string_view::npos) {
    errno = ENOENT;
    return false;
  }
  if (!target.unchanged()) {
    errno = movedTargetError;
    return false;
  }
  return true;
}

}  // namespace

tReplacement::~tReplacement() { abandon(); }

bool tReplacement::begin(const std::string& target, tLinks links) {
  abandon();
  pinned_ = nullptr;
  if (target.empty() || pathSeparators.find(target.back()) != std::string_view::npos) {
    errno = ENOENT;
    return false;
  }
  if (links == tLinks::refused) {
    if (isLinkEntry(target)) {
      errno = linkRefusedError;
      return false;
    }
    target_ = target;
  } else {
    // Replace the file a link points to and keep the link itself.
    target_ = replacementTarget(target);
  }
  model_ = target_;
  return createTemporary();
}

bool tReplacement::begin(const tPinnedFile& target) {
  abandon();
  pinned_ = nullptr;
  if (!isUsablePin(target)) return false;
  target_ = target.resolved();
  model_ = target_;
  pinned_ = &target;
  return createTemporary();
}

bool tReplacement::beginBeside(const tPinnedFile& original, std::string_view suffix) {
  abandon();
  pinned_ = nullptr;
  if (suffix.empty()) {
    errno = EINVAL;
    return false;
  }
  // A file swapped in since the pin is not the one to keep.
  if (!isUsablePin(original)) return false;
  model_ = original.resolved();
  target_ = model_ + std::string(suffix);
  return createTemporary();
}

int tReplacement::commit() {
  if (temporary_.empty()) return EBADF;
  int error = 0;
  if (!file_.sync()) error = errno;
  int closed = file_.close();
  if (error == 0) error = closed;
  // A pinned target whose path now leads elsewhere is not replaced.
  if (error == 0 && pinned_ != nullptr && !pinned_->unchanged()) error = movedTargetError;
  if (error == 0) error = moveIntoPlace(temporary_, target_);
  if (error != 0) {
    removeFile(temporary_);
    temporary_.clear();
    release();
    errno = error;
    return error;
  }
  temporary_.clear();
  release();
  return 0;
}

int tReplacement::abandon() {
  const int error = file_.close();
  if (!temporary_.empty()) {
    removeFile(temporary_);
    temporary_.clear();
  }
  release();
  return error;
}

void tReplacement::release() {
  const int saved = errno;
  closeHold(hold_);
  errno = saved;
}

}  // namespace platform
