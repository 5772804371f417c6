#include "app/run_locks.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "support/format.h"

namespace {

// The fault tests wait less than a cron job would; nothing else sets this.
int lockWaitSeconds() {
  std::optional<std::string> setting = platform::environmentValue("TARNWICK_TEST_LOCK_WAIT");
  return setting ? std::atoi(setting->c_str()) : runLockWaitSeconds;
}

// held: what another run is working on; lockPath: the file that could not
// be locked.
bool reportLockResult(platform::tRunLock::tResult result, const std::string& held, const std::string& lockPath) {
  if (result == platform::tRunLock::tResult::locked) return true;
  if (result == platform::tRunLock::tResult::busy) {
    platform::printError(formatText("Another run is working on [%s]\n", held.c_str()));
  } else {
    int error = platform::lastErrorNumber();
    platform::printError(formatText("Can not lock [%s]: %s\n", lockPath.c_str(), platform::errorText(error).c_str()));
  }
  return false;
}

}  // namespace

std::string runLockPath(const platform::tPinnedFile& database) { return database.resolved() + ".lock"; }

std::optional<std::vector<platform::tRunLock>> lockRun(const platform::tPinnedFile& database,
                                                       const tArray<char>& mailDirs) {
  const int wait = lockWaitSeconds();
  std::vector<platform::tRunLock> locks;
  if (!database.resolved().empty()) {
    const std::string lockPath = runLockPath(database);
    platform::tRunLock lock;
    platform::tRunLock::tResult result = lock.lockFile(lockPath, wait);
    // A database in a directory that does not exist can be neither loaded
    // nor saved: the database step reports that in its own words.
    bool missingDirectory =
        result == platform::tRunLock::tResult::failed && platform::isMissingFileError(platform::lastErrorNumber());
    if (!missingDirectory) {
      if (!reportLockResult(result, lockPath, lockPath)) return std::nullopt;
      locks.push_back(std::move(lock));
    }
  }

  // (canonical path, path as configured)
  std::vector<std::pair<std::string, std::string>> directories;
  for (std::int32_t i = 0; i < mailDirs.count(); ++i) {
    if (std::optional<std::string> canonical = platform::canonicalPath(mailDirs[i])) {
      directories.emplace_back(*canonical, mailDirs[i]);
    }
  }
  std::sort(directories.begin(), directories.end());
  directories.erase(std::unique(directories.begin(), directories.end(),
                                [](const auto& a, const auto& b) { return a.first == b.first; }),
                    directories.end());
  for (const auto& [canonical, configured] : directories) {
    platform::tRunLock lock;
    platform::tRunLock::tResult result = lock.lockDirectory(canonical, wait);
    // A directory that cannot be opened is reported by the scan's check.
    if (result == platform::tRunLock::tResult::unreachable) continue;
    const std::string lockPath = platform::joinPath({"", configured, std::string(platform::directoryLockName), ""});
    if (!reportLockResult(result, configured, lockPath)) return std::nullopt;
    locks.push_back(std::move(lock));
  }
  return locks;
}

std::optional<platform::tRunLock> shareRunLock(const std::string& dataPath) {
  platform::tRunLock lock;
  if (dataPath.empty()) return lock;
  platform::tPinnedFile database;
  database.pin(dataPath);
  const std::string lockPath = runLockPath(database);
  platform::tRunLock::tResult result = lock.shareFile(lockPath, lockWaitSeconds());
  if (result == platform::tRunLock::tResult::failed && platform::isMissingFileError(platform::lastErrorNumber())) {
    return lock;
  }
  if (!reportLockResult(result, lockPath, lockPath)) return std::nullopt;
  return lock;
}
