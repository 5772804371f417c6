#include "netmail/transit_summary.h"

#include <algorithm>
#include <vector>

#include "netmail/time_stamps.h"
#include "netmail/transit_line.h"
#include "support/calendar.h"
#include "support/format.h"
#include "support/text.h"

namespace {

constexpr std::string_view unknownNetwork = "unknown";
// Log lines are short; a longer one is no log line.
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
  return messageClockOf(*time);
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

std::int64_t messageClockOf(const platform::tCalendarTime& time) {
  return daysFromCivil(time.year, time.month, time.day) * 86400 + std::int64_t{time.hour} * 3600 +
         std::int64_t{time.minute} * 60 + time.second;
}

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
  std::optional<std::int64_t> date = messageClock(parts->dateText);
  if (since_ && (!date || *date < *since_)) return true;
  tNetworkFigures& figures = figuresOf(parts->origin);
  if (parts->total >= maxTransitSeconds) {
    ++figures.clockSkew;
    ++total_.clockSkew;
    return true;
  }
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

std::vector<const tNetworkFigures*> tTransitSummary::busiestNetworks() const {
  std::vector<const tNetworkFigures*> sorted = networks();
  std::stable_sort(sorted.begin(), sorted.end(), [](const tNetworkFigures* a, const tNetworkFigures* b) {
    return a->times.count() + a->clockSkew > b->times.count() + b->clockSkew;
  });
  return sorted;
}

int readTransitLog(platform::tFile& log, const std::string& logName, tTransitSummary& summary) {
  // Read in large pieces and split here: a log of a million lines is read
  // in about a second only without a call per byte.
  std::vector<char> chunk(1 << 16);
  // The start of a line that the end of a piece cut; never longer than a
  // log line can be.
  std::string pending;
  bool overlong = false;
  unsigned long long lineNumber = 0;
  auto countLine = [&](std::string_view line) {
    ++lineNumber;
    // An overlong line is no log line, whatever it holds.
    if (!summary.add(overlong ? std::string_view() : line)) {
      platform::printError(formatText("Line %llu of [%s] is no statistics line\n", lineNumber, logName.c_str()));
    }
    overlong = false;
    pending.clear();
  };
  while (std::size_t size = log.read(chunk.data(), chunk.size())) {
    std::string_view data(chunk.data(), size);
    for (std::size_t start = 0; start < data.size();) {
      std::size_t end = data.find('\n', start);
      std::string_view piece = data.substr(start, end == std::string_view::npos ? end : end + 1 - start);
      start += piece.size();
      if (!overlong && pending.size() + piece.size() > lineCapacity) {
        overlong = true;
        pending.clear();
      }
      if (end == std::string_view::npos) {
        if (!overlong) pending.append(piece);
      } else if (pending.empty()) {
        countLine(piece);
      } else {
        pending.append(piece);
        countLine(pending);
      }
    }
  }
  if (const int error = log.readError(); error != 0) return error;
  // A last line without its line end still counts.
  if (overlong || !pending.empty()) countLine(pending);
  return 0;
}
