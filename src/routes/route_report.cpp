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

// The prefix holds one group of 1 + shift bytes per level above the node:
// a space where the node on the current path at that level was the last
// child of its parent, else a vertical line, then shift spaces. It grows
// and shrinks with the path, so any depth is printed.
void printLine(const tRouteNode& node, bool last, const std::string& prefix, std::size_t shift, bool showFlags,
               std::string& line, platform::tFile& out) {
  line.assign(prefix);
  line.push_back(last ? cornerMark : branchMark);
  line.append(shift, horizontalLine);
  line.append(node.name);
  if (showFlags && node.markCount() > 0) {
    line.append(" [");
    for (std::int32_t i = 0; i < node.markCount(); ++i) line.push_back(node.mark(i)->letter);
    line.push_back(']');
  }
  line.push_back('\n');
  out.write(line);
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
  std::string line;

  // The root is printed as a last child.
  printLine(root, true, prefix, shift, showFlags, line, out);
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
    printLine(child, last, prefix, shift, showFlags, line, out);
    enterLevel(prefix, last, shift);
    path.push_back({&child, 0});
  }
}
