#include "views/route_report.h"

#include <string>
#include <vector>

#include "support/shown_bytes.h"
#include "support/text.h"

namespace {

// The four marks of one character set; each may be several bytes long.
struct tTreeGlyphs {
  std::string_view vertical;    // a level whose node has siblings to come
  std::string_view branch;      // a child with siblings after it
  std::string_view corner;      // the last child, and the root
  std::string_view horizontal;  // shift times after a branch or corner
};

constexpr tTreeGlyphs cp437Glyphs{"\xB3", "\xC3", "\xC0", "\xC4"};
// U+2502, U+251C, U+2514 and U+2500, the same boxes as code page 437's.
constexpr tTreeGlyphs utf8Glyphs{"\xE2\x94\x82", "\xE2\x94\x9C", "\xE2\x94\x94", "\xE2\x94\x80"};
constexpr tTreeGlyphs asciiGlyphs{"|", "+", "`", "-"};

const tTreeGlyphs& glyphsFor(tReportCharset charset) {
  switch (charset) {
    case tReportCharset::utf8:
      return utf8Glyphs;
    case tReportCharset::ascii:
      return asciiGlyphs;
    case tReportCharset::cp437:
      break;
  }
  return cp437Glyphs;
}

// A node on the path from the root to the node being printed, the next of
// its children to print, and the length of the prefix below it.
struct tReportFrame {
  const tRouteNode* node;
  std::int32_t nextChild;
  std::size_t prefixLength;
};

// Lines are handed to the stream in blocks of about this size.
constexpr std::size_t blockSize = 64 * 1024;

// What stands before a name and what a level adds to the prefix, made
// once for the glyphs and the shift.
struct tLineParts {
  std::string lastLead;      // corner, then shift horizontals
  std::string otherLead;     // branch, then shift horizontals
  std::string lastLevel;     // a space, then shift spaces
  std::string otherLevel;    // vertical, then shift spaces

  tLineParts(const tTreeGlyphs& glyphs, std::size_t shift) {
    lastLead.append(glyphs.corner);
    otherLead.append(glyphs.branch);
    for (std::size_t i = 0; i < shift; ++i) {
      lastLead.append(glyphs.horizontal);
      otherLead.append(glyphs.horizontal);
    }
    lastLevel.append(" ").append(shift, ' ');
    otherLevel.append(glyphs.vertical).append(shift, ' ');
  }
};

// The prefix holds one group per level above the node: a space where the
// node on the current path at that level was the last child of its
// parent, else a vertical line, then shift spaces. It grows and shrinks
// with the path, so any depth is printed.
void printLine(const tRouteNode& node, bool last, const std::string& prefix, const tLineParts& parts,
               bool showFlags, const tTreeView* view, std::string& pending, platform::tFile& out) {
  if (pending.size() >= blockSize) {
    out.write(pending);
    pending.clear();
  }
  pending.append(prefix);
  pending.append(last ? parts.lastLead : parts.otherLead);
  // Names and letters come from the database, which may have come from
  // anywhere: one of them must not begin a line of its own.
  appendOnOneLine(pending, node.name);
  if (showFlags && node.markCount() > 0) {
    pending.append(" [");
    for (std::int32_t i = 0; i < node.markCount(); ++i) pending.push_back(shownOnOneLine(node.mark(i)->letter));
    pending.push_back(']');
  }
  if (view != nullptr && view->isLoop(node)) pending.append(" (loop)");
  if (view != nullptr && view->isExpired(node)) pending.append(" (expired)");
  pending.push_back('\n');
}

void enterLevel(std::string& prefix, bool last, const tLineParts& parts) {
  prefix.append(last ? parts.lastLevel : parts.otherLevel);
}

}  // namespace

std::optional<tReportCharset> reportCharsetNamed(std::string_view name) {
  if (equalsIgnoringCase(name, "CP437")) return tReportCharset::cp437;
  if (equalsIgnoringCase(name, "UTF-8") || equalsIgnoringCase(name, "UTF8")) return tReportCharset::utf8;
  if (equalsIgnoringCase(name, "ASCII")) return tReportCharset::ascii;
  return std::nullopt;
}

bool reportShowsViewMarks(tReportCharset charset) { return charset != tReportCharset::cp437; }

void printRouteTree(const tRouteNode& root, platform::tFile& out, std::int32_t shiftWidth, bool showFlags,
                    tReportCharset charset, const tTreeView* view) {
  const tTreeGlyphs& glyphs = glyphsFor(charset);
  if (!reportShowsViewMarks(charset)) view = nullptr;
  const tLineParts parts(glyphs, shiftWidth > 0 ? static_cast<std::size_t>(shiftWidth) : 0);
  std::string prefix;
  std::vector<tReportFrame> path;
  // The lines not yet written.
  std::string pending;

  // The root is printed as a last child.
  printLine(root, true, prefix, parts, showFlags, view, pending, out);
  enterLevel(prefix, true, parts);
  path.push_back({&root, 0, prefix.size()});
  while (!path.empty()) {
    tReportFrame& top = path.back();
    if (top.nextChild >= top.node->childCount()) {
      path.pop_back();
      continue;
    }
    prefix.resize(top.prefixLength);
    std::int32_t index = top.nextChild++;
    top.node->prefetchAfterChild(index);
    const tRouteNode& child = *top.node->child(index);
    bool last = index == top.node->childCount() - 1;
    printLine(child, last, prefix, parts, showFlags, view, pending, out);
    enterLevel(prefix, last, parts);
    path.push_back({&child, 0, prefix.size()});
  }
  out.write(pending);
}
