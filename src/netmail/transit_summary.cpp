#include "netmail/transit_summary.h"

#include <algorithm>

#include "netmail/time_stamps.h"
#include "netmail/transit_line.h"
#include "support/calendar.h"
#include "support/format.h"
#include "support/text.h"

namespace {

constexpr std::string_view unknownNetwork = "unknown";
// Log lines are short; a longer one is read in pieces and is no log line.
constexpr std::size_t lineCapacity = 4096;

bool isDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), isAsciiDigit);
}

// "zone:net" of an origin text "zone:net/node[.point]".
std::string_view networkOf(std::string_view origin) {
  std::size_t colon = origin.find(':');
  std::size_t slash = origin.find('/');
  if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon) return unknownNetwork;
  std::string_view zone = origin.substr(0, colon);
  std::string_view net = origin.substr(colon + 1, slash - colon - 1);
  if (!isDigits(zone) || !isDigits(net)) return unknownNetwork;
  return origin.substr(0, slash);
}

// The message's date as seconds of its own clock; no time zone is applied,
// so the date shown later is the one the message carries.
std::optional<std::int64_t> messageClock(std::string_view dateText) {
  std::optional<platform::tCalendarTime> time = msgDateFields(dateText);
  if (!time) return std::nullopt;
  return daysFromCivil(time->year, time->month, time->day) * 86400 + std::int64_t{time->hour} * 3600 +
         std::int64_t{time->minute} * 60 + time->second;
}

void addTransit(tNetworkFigures& figures, std::uint32_t total, std::optional<std::int64_t> date) {
  figures.times.add(total);
  if (!date) return;
  if (!figures.firstDate || *date < *figures.firstDate) figures.firstDate = date;
  if (!figures.lastDate || *date > *figures.lastDate) figures.lastDate = date;
}

std::size_t histogramBucket(std::uint32_t total) {
  return static_cast<std::size_t>(
      std::upper_bound(transitHistogramEdges.begin(), transitHistogramEdges.end(), total) -
      transitHistogramEdges.begin());
}

// Zone and net as numbers for sorting; "unknown" after every network.
std::pair<std::uint64_t, std::uint64_t> sortKey(const std::string& network) {
  if (network == unknownNetwork) return {UINT64_MAX, UINT64_MAX};
  std::size_t colon = network.find(':');
  auto number = [](std::string_view digits) {
    std::uint64_t value = 0;
    // Held at a bound far above any zone or net, so long digit runs cannot wrap.
    for (char c : digits) value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'), 1u << 30);
    return value;
  };
  return {number(std::string_view(network).substr(0, colon)), number(std::string_view(network).substr(colon + 1))};
}

}  // namespace

tNetworkFigures& tTransitSummary::figuresOf(std::string_view origin) {
  std::string network(networkOf(origin));
  auto [entry, added] = networkIndex_.try_emplace(network, networks_.size());
  if (added) {
    networks_.emplace_back();
    networks_.back().network = std::move(network);
  }
  return networks_[entry->second];
}

bool tTransitSummary::add(std::string_view line) {
  std::optional<tTransitLine> parts = parseTransitLine(line);
  if (!parts) {
    ++unreadableLines_;
    return false;
  }
  tNetworkFigures& figures = figuresOf(parts->origin);
  if (parts->total >= maxTransitSeconds) {
    ++figures.clockSkew;
    ++total_.clockSkew;
    return true;
  }
  std::optional<std::int64_t> date = messageClock(parts->dateText);
  addTransit(figures, parts->total, date);
  addTransit(total_, parts->total, date);
  ++histogram_[histogramBucket(parts->total)];
  return true;
}

std::vector<const tNetworkFigures*> tTransitSummary::networks() const {
  std::vector<const tNetworkFigures*> sorted;
  for (const tNetworkFigures& figures : networks_) sorted.push_back(&figures);
  std::sort(sorted.begin(), sorted.end(), [](const tNetworkFigures* a, const tNetworkFigures* b) {
    return sortKey(a->network) < sortKey(b->network);
  });
  return sorted;
}

void readTransitLog(platform::tFile& log, const std::string& logName, tTransitSummary& summary) {
  std::string piece;
  unsigned long long lineNumber = 0;
  bool continued = false;
  while (log.readLine(piece, lineCapacity)) {
    bool overlong = piece.back() != '\n' && piece.size() >= lineCapacity - 1;
    if (!continued) {
      ++lineNumber;
      // A piece of an overlong line is no log line, and neither is the rest.
      bool counted = overlong ? summary.add(std::string_view()) : summary.add(piece);
      if (!counted) {
        platform::printError(formatText("Line %llu of [%s] is no statistics line\n", lineNumber, logName.c_str()));
      }
    }
    continued = overlong;
  }
}
