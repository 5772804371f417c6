/*
 * Writes a transit summary as an aligned text table or as JSON. Both writers first let topNetworks
 * choose the networks to show, then write the total and one row or object for each network. The
 * text path turns figures into cells and pads them once all rows are known; the JSON path appends
 * each object directly and calls spill after it. The total comes from the summary itself, so
 * cutting the list does not change it.
 */
#include "views/transit_report.h"

#include <algorithm>

#include "support/calendar.h"
#include "support/format.h"
#include "support/json_text.h"

namespace {

constexpr std::string_view noValue = "-";

std::string dateCell(const std::optional<std::int64_t>& date) {
  // The optional is tested and not its value, so a date of 0 still prints as a date.
  return date ? isoDateTime(*date) : std::string(noValue);
}

// Cells in columns: the first (the network) and the dates left-aligned,
// the numbers right-aligned, two blanks between columns.
void appendTable(const std::vector<std::vector<std::string>>& rows, std::string& out) {
  // A first pass finds the widest cell of each column, which must be known before any row can be
  // padded.
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    widths.resize(std::max(widths.size(), row.size()), 0);
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      // Columns 6 and 7 are the first and last message dates, counted with the network name as
      // column 0. A cell added before them in transitCells moves these numbers.
      bool leftAligned = i == 0 || i == 6 || i == 7;
      // The width is the largest of all rows, so this subtraction cannot go below zero.
      std::string padding(widths[i] - row[i].size(), ' ');
      if (i > 0) line.append("  ");
      line.append(leftAligned ? row[i] + padding : padding + row[i]);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out.append(line).push_back('\n');
  }
}

// Writes its own leading comma, so it must follow another member of the same object.
void appendJsonDate(std::string& out, const char* key, const std::optional<std::int64_t>& date) {
  out.append(",\"").append(key).append("\":");
  if (date) {
    appendJsonString(out, isoDateTime(*date));
  } else {
    out.append("null");
  }
}

void appendJsonFigures(std::string& out, const tNetworkFigures& figures) {
  const tTransitQuantiles& times = figures.times;
  out.append("{\"network\":");
  appendJsonString(out, figures.network);
  out.append(formatText(",\"messages\":%llu", static_cast<unsigned long long>(times.count())));
  // Without a transit time the four keys stay and hold null, so each object has the same members.
  // Times are plain seconds here, not the text form of transitDuration.
  if (times.count() > 0) {
    out.append(formatText(",\"minimum\":%u,\"median\":%u,\"p90\":%u,\"maximum\":%u", times.minimum(),
                          times.quantile(0.5), times.quantile(0.9), times.maximum()));
  } else {
    out.append(",\"minimum\":null,\"median\":null,\"p90\":null,\"maximum\":null");
  }
  appendJsonDate(out, "firstDate", figures.firstDate);
  appendJsonDate(out, "lastDate", figures.lastDate);
  out.append(formatText(",\"clockSkew\":%llu}", static_cast<unsigned long long>(figures.clockSkew)));
}

}  // namespace

std::string transitDuration(std::uint32_t seconds) {
  // 93784 seconds give 1 day; the remaining 7384 give 2 hours, and 93784 % 3600 = 184 gives 3
  // minutes and 4 seconds: "1 d 02:03:04".
  return formatText("%u d %02u:%02u:%02u", seconds / 86400, seconds % 86400 / 3600, seconds % 3600 / 60,
                    seconds % 60);
}

const std::vector<std::string>& transitHeadings() {
  // Must keep the order and number of the cells in transitCells, as the table pairs them by
  // position alone.
  static const std::vector<std::string> headings = {"Messages", "Minimum",       "Median",       "90%",
                                                    "Maximum",  "First message", "Last message", "Clock skew"};
  return headings;
}

std::vector<std::string> transitCells(const tNetworkFigures& figures) {
  const tTransitQuantiles& times = figures.times;
  std::vector<std::string> cells{std::to_string(times.count())};
  if (times.count() > 0) {
    for (std::uint32_t value : {times.minimum(), times.quantile(0.5), times.quantile(0.9), times.maximum()}) {
      cells.push_back(transitDuration(value));
    }
  } else {
    // Four placeholders take the place of the four times, so the dates and the skew stay in their
    // columns.
    cells.insert(cells.end(), 4, std::string(noValue));
  }
  cells.push_back(dateCell(figures.firstDate));
  cells.push_back(dateCell(figures.lastDate));
  cells.push_back(std::to_string(figures.clockSkew));
  return cells;
}

void appendTransitTable(const std::vector<const tNetworkFigures*>& networks, const tNetworkFigures* total,
                        std::string& out) {
  std::vector<std::vector<std::string>> rows;
  rows.push_back({"Network"});
  rows.back().insert(rows.back().end(), transitHeadings().begin(), transitHeadings().end());
  // The name is passed apart from the figures, so the total's row can be headed "Total".
  auto addRow = [&rows](const std::string& name, const tNetworkFigures& figures) {
    rows.push_back({name});
    std::vector<std::string> cells = transitCells(figures);
    rows.back().insert(rows.back().end(), cells.begin(), cells.end());
  };
  // A null total just leaves its row out.
  if (total != nullptr) addRow("Total", *total);
  for (const tNetworkFigures* figures : networks) addRow(figures->network, *figures);
  appendTable(rows, out);
}

namespace {

// The networks shown and what the rest adds up to.
struct tTopNetworks {
  std::vector<const tNetworkFigures*> shown;
  std::size_t otherNetworks = 0;
  std::uint64_t otherMessages = 0;
};

tTopNetworks topNetworks(const tTransitSummary& summary, std::optional<std::size_t> top) {
  tTopNetworks result;
  result.shown = summary.busiestNetworks();
  // Nothing is cut when top is absent or at least the number of networks. A top of 0 moves each
  // network to the rest.
  if (!top || result.shown.size() <= *top) return result;
  for (std::size_t i = *top; i < result.shown.size(); ++i) {
    // Messages with a skewed clock are not part of count(), so they are added to get all messages.
    // The loop must run before the list is shortened below.
    result.otherMessages += result.shown[i]->times.count() + result.shown[i]->clockSkew;
  }
  result.otherNetworks = result.shown.size() - *top;
  result.shown.resize(*top);
  return result;
}

}  // namespace

void writeTransitText(const tTransitSummary& summary, std::optional<std::size_t> top, tOutputBuffer& out) {
  const tTopNetworks networks = topNetworks(summary, top);
  appendTransitTable(networks.shown, &summary.total(), out.text());
  // The line appears only when networks were left out.
  if (networks.otherNetworks > 0) {
    out.append(formatText("%zu more networks: %llu messages\n", networks.otherNetworks,
                          static_cast<unsigned long long>(networks.otherMessages)));
  }
  out.append(formatText("Unreadable lines: %llu\n", static_cast<unsigned long long>(summary.unreadableLines())));
}

void writeTransitJson(const tTransitSummary& summary, const std::vector<std::string>& logs,
                      std::optional<std::size_t> top, tOutputBuffer& out) {
  const tTopNetworks networks = topNetworks(summary, top);
  std::string& text = out.text();
  text.append("{\"logs\":[");
  for (std::size_t i = 0; i < logs.size(); ++i) {
    if (i > 0) text.push_back(',');
    appendJsonString(text, logs[i]);
  }
  text.append("],\n\"total\":");
  appendJsonFigures(text, summary.total());
  text.append(",\n\"networks\":[");
  bool first = true;
  for (const tNetworkFigures* figures : networks.shown) {
    text.append(first ? "\n" : ",\n");
    first = false;
    appendJsonFigures(text, *figures);
    out.spill();
  }
  text.append("]");
  // Unlike the text, JSON has this member whenever top is given, with zeros if nothing was left
  // out.
  if (top) {
    text.append(formatText(",\n\"otherNetworks\":{\"networks\":%zu,\"messages\":%llu}", networks.otherNetworks,
                           static_cast<unsigned long long>(networks.otherMessages)));
  }
  text.append(formatText(",\n\"unreadableLines\":%llu}\n", static_cast<unsigned long long>(summary.unreadableLines())));
}
