/*
 * Ties each view's format names to the function that writes the format, through one table that the
 * lookups and the list of names walk in order. Each writer draws the input on out, flushes it and
 * returns 0, or prints a message and returns 1. The writers follow the pointers of tViewInput
 * without checking them, so the caller must set those its view needs.
 */
#include "views/view_formats.h"

#include "support/format.h"
#include "support/output_buffer.h"
#include "views/route_json.h"
#include "views/transit_report.h"

int reportOutputFailure(const char* what) {
  // Read before anything else, as formatting and printing may change the error number.
  int error = platform::lastErrorNumber();
  platform::printError(formatText("Can not write %s: %s [%d]\n", what, platform::errorText(error).c_str(), error));
  return 1;
}

int finishStandardOutput(const char* what) {
  return platform::standardOutput().flush() ? 0 : reportOutputFailure(what);
}

namespace {

int writeReport(const tViewInput& input, platform::tFile& out) {
  printRouteTree(input.tree->root(), out, input.shiftWidth, input.showFlags, input.charset, input.tree);
  // The report goes straight to the file and is flushed there; the other writers end with finish
  // on their buffer.
  return out.flush() ? 0 : reportOutputFailure("report");
}

int writeJson(const tViewInput& input, platform::tFile& out) {
  tOutputBuffer buffer(out);
  writeRouteJson(*input.tree, buffer);
  return buffer.finish() ? 0 : reportOutputFailure("routes");
}

int writeDot(const tViewInput& input, platform::tFile& out) {
  tOutputBuffer buffer(out);
  // A false result means that the chosen system was not found. The message reads subtree, so it
  // relies on one having been selected.
  if (!writeRouteDot(*input.tree, *input.selection, buffer)) {
    platform::printError(formatText("No system [%s] in the route tree\n", input.selection->subtree->c_str()));
    return 1;
  }
  return buffer.finish() ? 0 : reportOutputFailure("routes");
}

int writeTransitTable(const tViewInput& input, platform::tFile& out) {
  tOutputBuffer buffer(out);
  writeTransitText(*input.summary, input.top, buffer);
  return buffer.finish() ? 0 : reportOutputFailure("transit summary");
}

int writeTransitObject(const tViewInput& input, platform::tFile& out) {
  tOutputBuffer buffer(out);
  writeTransitJson(*input.summary, *input.logs, input.top, buffer);
  return buffer.finish() ? 0 : reportOutputFailure("transit summary");
}

// Each view's formats by the names its option takes; the first of a view
// is its default. A new format is a new row here.
constexpr tViewFormatEntry formats[] = {
    {tViewKind::routes, "report", tViewFormat::report, writeReport},
    {tViewKind::routes, "json", tViewFormat::json, writeJson},
    {tViewKind::routes, "dot", tViewFormat::dot, writeDot},
    {tViewKind::transit, "text", tViewFormat::text, writeTransitTable},
    {tViewKind::transit, "json", tViewFormat::json, writeTransitObject},
};

}  // namespace

const tViewFormatEntry* findViewFormat(tViewKind view, std::string_view name) {
  for (const tViewFormatEntry& entry : formats) {
    // The view is compared too, since "json" stands under both. An empty name takes the view's
    // first row, which makes the order of rows matter; html has no row and gives null.
    if (entry.view == view && (name.empty() || entry.name == name)) return &entry;
  }
  return nullptr;
}

const tViewFormatEntry& viewFormatEntry(tViewKind view, tViewFormat format) {
  for (const tViewFormatEntry& entry : formats) {
    if (entry.view == view && entry.format == format) return entry;
  }
  // A pair without a row, such as transit with dot, gets the first row, the routes report, since a
  // reference cannot stand for none.
  return formats[0];
}

std::optional<tViewFormat> viewFormatNamed(tViewKind view, std::string_view name) {
  const tViewFormatEntry* entry = findViewFormat(view, name);
  if (entry == nullptr) return std::nullopt;
  return entry->format;
}

std::string viewFormatNames(tViewKind view) {
  std::vector<std::string_view> names;
  for (const tViewFormatEntry& entry : formats) {
    if (entry.view == view) names.push_back(entry.name);
  }
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The last name is joined with "or", the earlier ones with commas: "report, json or dot", but
    // "text or json" for two. A view without rows gives an empty text.
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}
