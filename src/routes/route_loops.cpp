#include "routes/route_loops.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "support/text.h"

namespace {

// A node on the branch being walked, the next of its children to visit,
// and the name it stands under.
struct tLoopFrame {
  const tRouteNode* node;
  std::int32_t nextChild;
  std::size_t name;
};

// The branch from the root to the node being visited: the walk's own
// stack, so a tree of any depth is walked without recursion, and the names
// on it, folded, each with the number of its nodes on the branch, in a
// table of open addressing, so a name is looked up on a branch of any
// length at once and costs no allocation. A name leaves when the first of
// its nodes does, so names leave in the reverse order they came in:
// emptying the slot of the newest leaves the probe of every older one as
// it was.
class tBranch {
 public:
  // The seed comes from an address that differs from run to run, so that
  // no message can choose names whose hashes collide.
  explicit tBranch(const void* seedAddress)
      : seed_(static_cast<std::uint32_t>((reinterpret_cast<std::uintptr_t>(seedAddress) * 0x9E3779B97F4A7C15ull) >> 32)),
        slots_(16, 0) {}

  bool empty() const { return frames_.empty(); }
  tLoopFrame& top() { return frames_.back(); }

  // Puts node on the branch: whether a name that folds like its own stood
  // there already.
  bool push(const tRouteNode& node) {
    const std::uint32_t hash = hashOf(node.name);
    for (std::size_t at = hash & mask(); slots_[at] != 0; at = (at + 1) & mask()) {
      tName& name = names_[slots_[at] - 1];
      if (name.hash == hash && equalsIgnoringCase(name.node->name, node.name)) {
        ++name.count;
        frames_.push_back({&node, 0, slots_[at] - 1});
        return true;
      }
    }
    names_.push_back({&node, hash, 1, 0});
    frames_.push_back({&node, 0, names_.size() - 1});
    if (names_.size() * 3 > slots_.size() * 2) {
      // Placed again oldest first, as they came.
      slots_.assign(slots_.size() * 2, 0);
      for (std::size_t i = 0; i < names_.size(); ++i) place(i);
    } else {
      place(names_.size() - 1);
    }
    return false;
  }

  void pop() {
    // The first node of a name leaves last, when its name is the newest.
    tName& name = names_[frames_.back().name];
    if (--name.count == 0) {
      slots_[name.slot] = 0;
      names_.pop_back();
    }
    frames_.pop_back();
  }

 private:
  struct tName {
    const tRouteNode* node;  // the first on the branch
    std::uint32_t hash;
    std::size_t count;
    std::size_t slot;
  };

  std::uint32_t hashOf(std::string_view name) const {
    std::uint32_t hash = seed_ ^ 2166136261u;
    for (char c : name) hash = (hash ^ static_cast<unsigned char>(foldAscii(c))) * 16777619u;
    return hash;
  }

  std::size_t mask() const { return slots_.size() - 1; }

  void place(std::size_t name) {
    std::size_t at = names_[name].hash & mask();
    while (slots_[at] != 0) at = (at + 1) & mask();
    // A branch holds at most every node of the tree, far fewer than 2^32.
    slots_[at] = static_cast<std::uint32_t>(name + 1);
    names_[name].slot = at;
  }

  std::uint32_t seed_;
  std::vector<tLoopFrame> frames_;
  std::vector<tName> names_;
  // Name number plus one; 0 is an empty slot.
  std::vector<std::uint32_t> slots_;
};

}  // namespace

tRouteLoops findRouteLoops(const tRouteNode& root) {
  tRouteLoops loops;
  tBranch branch(&loops);
  branch.push(root);
  while (!branch.empty()) {
    tLoopFrame& top = branch.top();
    if (top.nextChild >= top.node->childCount()) {
      branch.pop();
      continue;
    }
    top.node->prefetchAfterChild(top.nextChild);
    const tRouteNode* child = top.node->child(top.nextChild++);
    if (branch.push(*child)) loops.insert(child);
  }
  return loops;
}
