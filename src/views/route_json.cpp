/*
 * Writes the tree depth first: openNode puts out a node's own members and leaves its object and
 * "children" array open, and writeRouteJson closes both once the node's last child is done. Each
 * node starts on a new line, while the closing brackets follow one another directly.
 */
#include "views/route_json.h"

#include <vector>

#include "support/calendar.h"
#include "support/json_text.h"

namespace {

// Begins with a comma, so another member must already stand in the object.
void appendFlags(const tTreeView& view, const tRouteNode& node, std::string& out) {
  if (!view.showFlags()) return;
  out.append(",\"flags\":[");
  for (std::int32_t i = 0; i < node.markCount(); ++i) {
    const tFlagMark& mark = *node.mark(i);
    if (i > 0) out.push_back(',');
    out.append("{\"letter\":");
    // A letter can be any byte, even a quote, and so is escaped like a name.
    appendJsonString(out, std::string_view(&mark.letter, 1));
    out.append(",\"lastSeen\":\"").append(isoDateOfDayNumber(mark.lastSeen)).push_back('"');
    if (view.isExpired(mark)) out.append(",\"expired\":true");
    out.push_back('}');
  }
  out.push_back(']');
}

void openNode(const tTreeView& view, const tRouteNode& node, std::string& out) {
  out.append("{\"name\":");
  appendJsonString(out, node.name);
  out.append(view.isRoot(node) ? ",\"thisSystem\":true,\"started\":\"" : ",\"lastSeen\":\"");
  out.append(isoDateOfDayNumber(node.lastSeen)).push_back('"');
  appendFlags(view, node, out);
  if (view.isLoop(node)) out.append(",\"loop\":true");
  if (view.isExpired(node)) out.append(",\"expired\":true");
  out.append(",\"children\":[");
}

// A node whose "children" array is still open, and the index of its next child.
struct tJsonFrame {
  const tRouteNode* node;
  std::int32_t nextChild;
};

}  // namespace

void writeRouteJson(const tTreeView& view, tOutputBuffer& out) {
  // The walk keeps its own stack: a database may nest as deep as the reader
  // allows, and the output must not depend on the machine's stack.
  std::vector<tJsonFrame> stack;
  openNode(view, view.root(), out.text());
  stack.push_back({&view.root(), 0});
  while (!stack.empty()) {
    tJsonFrame& top = stack.back();
    if (top.nextChild >= top.node->childCount()) {
      out.append("]}");
      stack.pop_back();
      continue;
    }
    if (top.nextChild > 0) out.append(",");
    // The index moves on before the push below, which may reallocate the stack and leave top
    // dangling.
    const tRouteNode* child = top.node->child(top.nextChild++);
    out.append("\n");
    openNode(view, *child, out.text());
    stack.push_back({child, 0});
    out.spill();
  }
  out.append("\n");
}
