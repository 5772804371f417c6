#pragma once
// Shared by the tests of the transit summary and of its reports: a
// hand-made statistics log and its summary.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "netmail/time_stamps.h"
#include "netmail/transit_summary.h"

namespace transit_testing {

// A hand-made log: three networks, a message dated in the future, a line
// in neither form.
inline const std::string handMadeLog = formatTransitLine("2:5020/52", "04 Apr 98  23:59:01", 90) +
                                formatTransitLine("2:5020/10.1", "03 Apr 98  10:00:00", 93784) +
                                formatTransitLine("2:5020/52", "05 APR 98  08:00:00", 30) +
                                formatTransitLine("1:2/3", "01 Jan 99  00:00:00", 600) +
                                "garbage that is no line\n" +
                                formatTransitLine("2:5020/52", "06 Apr 98  00:00:00", 0xFFFFFFC4) +
                                formatTransitLine("2:463/68", "04 Apr 98  23:59:01", 3600) +
                                formatTransitLine("", "not a date", 7200) +
                                formatTransitLine("2:5020/52", "02 Apr 98  12:00:00", 4000);

inline tTransitSummary summarise(const std::string& log, std::optional<std::int64_t> since = std::nullopt) {
  tTransitSummary summary(since);
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    summary.add(std::string_view(log).substr(start, end + 1 - start));
    start = end + 1;
  }
  return summary;
}

}  // namespace transit_testing
