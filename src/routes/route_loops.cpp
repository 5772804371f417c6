#include "routes/route_loops.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "support/text.h"

namespace {

struct tLoopFrame {
  const tRouteNode* node;
  std::int32_t nextChild;
  std::string folded;
};

}  // namespace

tRouteLoops findRouteLoops(const tRouteNode& root) {
  tRouteLoops loops;
  // How often each folded name stands on the branch from the root to the
  // node being visited; kept in step with the walk's own stack, so a tree
  // of any depth is walked without recursion.
  std::unordered_map<std::string, std::int32_t> onBranch;
  std::vector<tLoopFrame> stack;
  stack.push_back({&root, 0, foldedText(root.name)});
  ++onBranch[stack.back().folded];
  while (!stack.empty()) {
    tLoopFrame& top = stack.back();
    if (top.nextChild >= top.node->childCount()) {
      auto entry = onBranch.find(top.folded);
      if (--entry->second == 0) onBranch.erase(entry);
      stack.pop_back();
      continue;
    }
    const tRouteNode* child = top.node->child(top.nextChild++);
    std::string folded = foldedText(child->name);
    std::int32_t& seen = onBranch[folded];
    if (seen > 0) loops.insert(child);
    ++seen;
    stack.push_back({child, 0, std::move(folded)});
  }
  return loops;
}
