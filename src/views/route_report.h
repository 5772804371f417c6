#pragma once
// The route tree report: one line per node, indented with box-drawing
// characters.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/platform.h"
#include "views/route_view.h"
#include "routes/route_node.h"

// The characters the tree is drawn with: code page 437 box bytes (for
// FTN areas), the same boxes in UTF-8 (for terminals and mail), or ASCII.
enum class tReportCharset { cp437, utf8, ascii };

// CP437, UTF-8 (or UTF8) and ASCII, in any letter case; none otherwise.
std::optional<tReportCharset> reportCharsetNamed(std::string_view name);

// Whether the charset's rendering shows what a view marks: code page 437
// keeps its lines as they always were.
bool reportShowsViewMarks(tReportCharset charset);

// Prints the tree from root as a last child; shiftWidth is the width of one
// indentation step, showFlags adds the letters " [..]" of nodes with marks.
// The UTF-8 and ASCII renderings end the lines of the view's loops with
// " (loop)" and of the entries it marks expired with " (expired)"; code page
// 437 keeps its lines as they always were.
void printRouteTree(const tRouteNode& root, platform::tFile& out, std::int32_t shiftWidth, bool showFlags,
                    tReportCharset charset = tReportCharset::cp437, const tTreeView* view = nullptr);
