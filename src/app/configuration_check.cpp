#include "app/configuration_check.h"

#include <algorithm>
#include <vector>

#include "app/config_lookup.h"
#include "app/configuration.h"
#include "app/container_handler.h"
#include "app/globals.h"
#include "app/run_locks.h"
#include "platform/platform.h"
#include "routes/route_db.h"
#include "support/dir_guard.h"
#include "support/format.h"
#include "support/shown_bytes.h"
#include "views/view_formats.h"

namespace {

// The problems found so far, each printed once as it is found.
class tProblems {
 public:
  void add(const char* keyword, const std::string& path, const std::string& what) {
    std::string line = formatText("%s [%s]: %s\n", keyword, path.c_str(), what.c_str());
    // A STATISTICS log named by a full path is the same for every netmail
    // directory.
    if (std::find(lines_.begin(), lines_.end(), line) != lines_.end()) return;
    platform::printError(line);
    lines_.push_back(std::move(line));
  }
  void addError(const char* keyword, const std::string& path, const char* what, int error) {
    add(keyword, path, std::string(what) + ": " + platform::errorText(error));
  }
  // A problem the configuration reader printed itself.
  void addPrinted() { ++printed_; }
  bool none() const { return lines_.empty() && printed_ == 0; }

 private:
  std::vector<std::string> lines_;
  int printed_ = 0;
};

// The file is read as a run loads it, or created when it does not exist; a
// save puts a new file beside it, and the run's lock file lies beside it.
void checkDatabase(tProblems& problems) {
  if (dataPath.empty()) return problems.add("DATA", dataPath, "not configured: the route database has no file");
  platform::tPinnedFile pinned;
  pinned.pin(dataPath);
  tRouteNode scratch;
  int openError = 0;
  const char* saving = "can not be saved in its directory";
  switch (readDatabase(pinned.resolved(), scratch, openError, true)) {
    case tDatabaseRead::loaded:
      break;
    case tDatabaseRead::wrongFile:
      return problems.add("DATA", dataPath, "is no route database (wrong file?)");
    case tDatabaseRead::corrupted:
      return problems.add("DATA", dataPath, "is a damaged route database (corrupted?)");
    case tDatabaseRead::cannotRead:
      return problems.addError("DATA", dataPath, "can not be read", openError);
    case tDatabaseRead::cannotOpen:
      if (!platform::isMissingFileError(openError)) return problems.addError("DATA", dataPath, "can not be read", openError);
      saving = "does not exist and can not be created";
      break;
  }
  if (int error = platform::createAccessError(platform::containingDirectory(pinned.resolved())); error != 0) {
    return problems.addError("DATA", dataPath, saving, error);
  }
  const std::string lockPath = runLockPath(pinned);
  if (int error = platform::writeAccessError(lockPath, platform::tOpening::lock); error != 0) {
    problems.addError("DATA", lockPath, "the run's lock file can not be opened", error);
  }
}

// Run inside a netmail directory, as the scan runs: every message must be
// writable for its Via line, and a relative STATISTICS log lies here.
void checkInsideNetmail(tProblems& problems, const char* directory) {
  int listError = 0;
  const platform::tNameList names = platform::listMessageFiles(listError);
  if (listError != 0) problems.addError("MAIL", directory, "can not be read", listError);
  std::size_t unwritable = 0;
  std::string first;
  int firstError = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (int error = platform::writeAccessError(names.name(i)); error != 0) {
      if (unwritable++ == 0) {
        // Whoever may write the directory chooses the names.
        appendOnOneLine(first, names.name(i));
        firstError = error;
      }
    }
  }
  if (unwritable > 0) {
    problems.add("MAIL", directory,
                 formatText("%zu of %zu messages can not be written, the first [%s]: %s", unwritable, names.size(),
                            first.c_str(), platform::errorText(firstError).c_str()));
  }
  const std::string lockName(platform::directoryLockName);
  if (int error = platform::writeAccessError(lockName, platform::tOpening::lock); error != 0) {
    problems.addError("MAIL", platform::fullPath(lockName).value_or(lockName), "the run's lock file can not be opened",
                      error);
  }
  if (statisticsPath.empty()) return;
  if (int error = platform::writeAccessError(statisticsPath, platform::tOpening::onlyName); error != 0) {
    problems.addError("STATISTICS", platform::fullPath(statisticsPath).value_or(statisticsPath),
                      "can not be appended to or created", error);
  }
}

void checkNetmail(tProblems& problems) {
  for (std::int32_t i = 0; i < mailDirs.count(); ++i) {
    tDirGuard guard(mailDirs[i]);
    if (!guard.entered()) {
      if (guard.error() != 0) {
        problems.addError("MAIL", mailDirs[i], "can not be entered", guard.error());
      } else {
        problems.add("MAIL", mailDirs[i], "can not be entered");
      }
      continue;
    }
    checkInsideNetmail(problems, mailDirs[i]);
  }
}

// The report goes to the first OUT file that can be created; the lines
// after it are ignored.
void checkReport(tProblems& problems, const std::vector<std::string>& reportPaths) {
  bool opened = false;
  for (const std::string& path : reportPaths) {
    if (opened) {
      problems.add("OUT", path, "ignored: an earlier OUT line names the report file");
    } else if (int error = platform::writeAccessError(path, platform::tOpening::report); error != 0) {
      problems.addError("OUT", path, "can not be created, the report would go to the standard output", error);
    } else {
      opened = true;
    }
  }
}

int check(const std::optional<std::string>& givenConfigPath, const char* argumentZero) {
  if (!chooseConfiguration(givenConfigPath, argumentZero, configPath)) return 1;
  std::vector<std::string> reportPaths;
  // A file that cannot be read whole says nothing about the lines after
  // its error: the reader's message is the one problem.
  if (readConfigurationFile(false, &reportPaths) != 0) return 1;
  tProblems problems;
  if (!ownAddressIsValid()) problems.addPrinted();
  checkNetmail(problems);
  checkDatabase(problems);
  if (!logPath.empty()) {
    if (int error = platform::writeAccessError(logPath, platform::tOpening::onlyName); error != 0) {
      problems.addError("LOG", logPath, "can not be appended to or created", error);
    }
  }
  checkReport(problems, reportPaths);
  if (!problems.none()) return 1;
  platform::printOutput(formatText("Configuration [%s] is ready\n", configPath.c_str()));
  return finishStandardOutput("check");
}

}  // namespace

int checkConfiguration(const std::optional<std::string>& givenConfigPath, const char* argumentZero) {
  return runWithContainerHandler([&] { return check(givenConfigPath, argumentZero); });
}
