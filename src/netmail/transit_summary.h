#pragma once
// The summary of statistics logs: per origin network (zone:net) and in
// total the number of messages, the extremes and quantiles of their transit
// times and the dates of the first and the last message. Memory grows with
// the number of networks, not of lines.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "netmail/transit_quantiles.h"
#include "platform/platform.h"

// Totals above this are no transit times: the message was dated in the
// future and the log's unsigned difference wrapped.
inline constexpr std::uint32_t maxTransitSeconds = 0x80000000u;

// Histogram buckets of transit times for the page, at round durations from
// a minute to a month: bucket i holds the times from edge i - 1 (0 for the
// first) up to below edge i; the last bucket everything from 30 days on.
inline constexpr std::array<std::uint32_t, 9> transitHistogramEdges = {
    60, 5 * 60, 15 * 60, 3600, 6 * 3600, 86400, 3 * 86400, 7 * 86400, 30 * 86400};
inline constexpr std::size_t transitHistogramBuckets = transitHistogramEdges.size() + 1;

struct tNetworkFigures {
  std::string network;  // "zone:net", or "unknown" for origins without one
  tTransitQuantiles times;
  std::uint64_t clockSkew = 0;
  // Seconds since 1970 on the message's own clock (its date as written).
  std::optional<std::int64_t> firstDate;
  std::optional<std::int64_t> lastDate;
};

class tTransitSummary {
 public:
  // since: only messages dated at or after this second of their own clock
  // are counted (see messageClockOf).
  explicit tTransitSummary(std::optional<std::int64_t> since = std::nullopt) : since_(since) {
    total_.network = "total";
  }

  // Counts one log line; false when it is in neither of the log's forms. A
  // line of a message dated before since (or without a date) is passed over.
  bool add(std::string_view line);

  const tNetworkFigures& total() const { return total_; }
  // The networks by zone, then net; "unknown" last.
  std::vector<const tNetworkFigures*> networks() const;
  // The networks with the most messages first; equal counts by zone and net.
  std::vector<const tNetworkFigures*> busiestNetworks() const;
  // Every message counted, clock skew included.
  std::uint64_t messages() const { return total_.times.count() + total_.clockSkew; }
  const std::array<std::uint64_t, transitHistogramBuckets>& histogram() const { return histogram_; }
  std::uint64_t unreadableLines() const { return unreadableLines_; }
  // The logs that did not exist when they were read.
  void addMissingLog(std::string path) { missingLogs_.push_back(std::move(path)); }
  const std::vector<std::string>& missingLogs() const { return missingLogs_; }

 private:
  tNetworkFigures& figuresOf(std::string_view origin);

  tNetworkFigures total_;
  std::vector<tNetworkFigures> networks_;
  std::unordered_map<std::string, std::size_t> networkIndex_;
  std::array<std::uint64_t, transitHistogramBuckets> histogram_{};
  std::uint64_t unreadableLines_ = 0;
  std::optional<std::int64_t> since_;
  std::vector<std::string> missingLogs_;
};

// A calendar time as seconds of a clock without a time zone, the way the
// summary counts message dates: so "since" is given in the same clock.
std::int64_t messageClockOf(const platform::tCalendarTime& time);

// Adds every line of an open log to the summary; each line in neither form
// is named by its number on the error stream ("Line %llu of [%s] is no
// statistics line\n" with logName). 0, or the error number of a read that
// failed part way: the lines after it are not counted, and the piece of a
// line it cut is not taken for a line.
int readTransitLog(platform::tFile& log, const std::string& logName, tTransitSummary& summary);
