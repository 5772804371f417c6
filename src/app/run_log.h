#pragma once
// The run log named by LOG: one line per event, each with the date, the
// time and "tarnwick[PID]", appended to a file opened once per run (so a
// log rotated between runs is simply started anew). It also hears every
// message printed on the error stream; those printed before the log could
// be opened (the configuration names it) are kept until then.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "netmail/netmail_scan.h"
#include "platform/platform.h"
#include "routes/route_node.h"
#include "routes/route_upkeep.h"

class tRunLog : public platform::tErrorListener {
 public:
  tRunLog();
  tRunLog(const tRunLog&) = delete;
  tRunLog& operator=(const tRunLog&) = delete;

  // Once the configuration was read: opens path for appending (an empty
  // path means no log) and writes the start line and the messages heard
  // so far. A log that cannot be opened is reported and the run goes on
  // without it; a line that cannot be written is reported once, and the log
  // is given up. Either way the run ends with status 1.
  void open(const std::string& path, std::string_view configPath);

  void directoryScanned(std::string_view directory, const tScanCounts& counts);
  // The routes the scans added and refreshed, and what expiry removed.
  void routesKept(std::int64_t added, std::int64_t refreshed, const tExpiryCounts& expiry);
  void databaseSaved(const std::string& path, const tRouteNode& root);
  // The last line: the database when it was not saved, the status and the
  // time the run took.
  void finish(int status);
  // Whether the log could not be opened or a line could not be written (a
  // full disk, say): the run must then end with status 1.
  bool writeFailed() const { return writeFailed_; }

  void heard(std::string_view text) override;

 private:
  void write(std::string_view event);
  // Prints that the log cannot take its lines; nothing more is written.
  void reportWriteFailure(int error);
  std::string linePrefix() const;

  platform::tFile file_;
  std::string path_;
  bool writeFailed_ = false;
  // Until open() decides: error messages with their time, to be written
  // once the log is open.
  bool deciding_ = true;
  std::vector<std::string> early_;
  bool databaseSaved_ = false;
  std::int64_t startMilliseconds_;
};
