#include "routes/route_report.h"

#include <string>
#include <vector>

namespace {

// Code page 437 box-drawing bytes.
constexpr char verticalLine = '\xB3';
constexpr char branchMark = '\xC3';
constexpr char cornerMark = '\xC0';
constexpr char horizontalLine = '\xC4';

// A node on the path from the root to the node being printed, and the next
// of its children to print.
struct tReportFrame {
  const tRouteNode* node;
  std::int32_t nextChild;
};

// Lines are handed to the stream in blocks of about this size.
constexpr std::size_t blockSize = 64 * 1024;

// The prefix holds one group of 1 + shift bytes per level above the node:
// a space where the node on the current path at that level was the last
// child of its parent, else a vertical line, then shift spaces. It grows
// and shrinks with the path, so any depth is printed.
void printLine(const tRouteNode& node, bool last, const std::string& prefix, std::size_t shift, bool showFlags,
               std::string& pending, platform::tFile& out) {
  if (pending.size() >= blockSize) {
    out.write(pending);
    pending.clear();
  }
  pending.append(prefix);
  pending.push_back(last ? cornerMark : branchMark);
  pending.append(shift, horizontalLine);
  pending.append(node.name);
  if (showFlags && node.markCount() > 0) {
    pending.append(" [");
    for (std::int32_t i = 0; i < node.markCount(); ++i) pending.push_back(node.mark(i)->letter);
    pending.push_back(']');
  }
  pending.push_back('\n');
}

void enterLevel(std::string& prefix, bool last, std::size_t shift) {
  prefix.push_back(last ? ' ' : verticalLine);
  prefix.append(shift, ' ');
}

}  // namespace

void printRouteTree(const tRouteNode& root, platform::tFile& out, std::int32_t shiftWidth, bool showFlags) {
  std::size_t shift = shiftWidth > 0 ? static_cast<std::size_t>(shiftWidth) : 0;
  std::string prefix;
  std::vector<tReportFrame> path;
  // The lines not yet written.
  std::string pending;

  // The root is printed as a last child.
  printLine(root, true, prefix, shift, showFlags, pending, out);
  enterLevel(prefix, true, shift);
  path.push_back({&root, 0});
  while (!path.empty()) {
    tReportFrame& top = path.back();
    if (top.nextChild >= top.node->childCount()) {
      path.pop_back();
      prefix.resize(prefix.size() - (1 + shift));
      continue;
    }
    std::int32_t index = top.nextChild++;
    const tRouteNode& child = *top.node->child(index);
    bool last = index == top.node->childCount() - 1;
    printLine(child, last, prefix, shift, showFlags, pending, out);
    enterLevel(prefix, last, shift);
    path.push_back({&child, 0});
  }
  out.write(pending);
}
