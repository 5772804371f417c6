#pragma once
// tRouteIndex: lookups into the route tree whose cost does not grow with
// the tree's size. It answers "the first child of P named N (ASCII case
// folded)" and "every node named exactly N", and marks the nodes of a name.
// It is built once from the tree and kept in step by adding children and
// marking nodes through it; sorting or removing children afterwards makes
// it stale, so it lives only while messages are merged.
//
// It keeps a few dozen bytes per node: one entry per node in a list of
// blocks and two open-addressing tables of entry numbers, no allocation
// per node.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/ascii_case.h"
#include "routes/route_node.h"
#include "support/block_list.h"

// When the index reads the tree: at once, or at the first walk, child
// added or mark through it, so that a run that merges nothing never builds
// it. Until then the tree must change only through the index; the lookups
// answer from the tree itself.
enum class tIndexBuild { now, onFirstChange };

class tRouteIndex {
 public:
  explicit tRouteIndex(tRouteNode& root, tIndexBuild build = tIndexBuild::now);
  tRouteIndex(const tRouteIndex&) = delete;
  tRouteIndex& operator=(const tRouteIndex&) = delete;

  tRouteNode& root() { return root_; }

  // The merges to come may add about this many nodes (a directory's
  // messages, about one each): when the index is built later, its tables
  // are made that large at once, instead of growing to it by doubling,
  // each time a pass over the whole table. The tree's own nodes still grow
  // them as before; a wrong guess costs only the room or the growing it
  // spared.
  void expectNewNodes(std::size_t count);

  // A node as the index reaches it from the root: the node and the hash of
  // the names (ASCII case folded) on the way down to it. Namesakes share
  // one key, so the keys of a whole path follow from its names alone, and
  // the index can fetch everything a path needs at once.
  struct tPlace {
    tRouteNode* node;
    std::uint32_t key;
  };
  tPlace rootPlace() const { return {&root_, rootKey_}; }
  // The place of child, one of parent.node's children.
  static tPlace placeOf(tPlace parent, tRouteNode& child);

  // The same answer as parent.node->findChild(name).
  tRouteNode* findChild(tPlace parent, std::string_view name) const;
  // parent.node->addChild(name, day), recorded in the index.
  tPlace addChild(tPlace parent, std::string_view name, std::int32_t day);
  // The entry number that stands for no node.
  static constexpr std::uint32_t noEntry = UINT32_MAX;
  // One step of a walk down from the root: the name to go by, and where
  // it led.
  struct tStep {
    std::string_view name;
    tPlace place{};
    // The entry of place.node; before a walk, the entry a round of
    // fetchAhead guessed, which the walk tries first.
    std::uint32_t entry = noEntry;
    bool added = false;
    // The hash of the step's exact name, once fetchAhead has worked it out
    // for a step whose key has no slot (noEntry until then): the next
    // round fetches the name's group by it, and the walk records the node
    // it adds by it.
    std::uint32_t nameGuess = noEntry;
    // Set by fetchAhead's first round, which works out place.key: the walk
    // then takes the key from there instead of hashing the name again.
    bool keyed = false;
    // Set when the nodes of the step's name are marked after the walk:
    // fetching ahead fetches the name's group as well.
    bool marksName = false;
  };
  // The rounds of fetching ahead, in order.
  enum class tFetchRound { slots, entries, nodes };
  // Fetches into the cache what walkDown(steps) will read, one round of it:
  // a walk whose rounds are called some time apart, each after the one
  // before, finds its memory waiting. Changes nothing in the index; the
  // steps keep what the next round needs. walkDown works the same whether
  // or not its steps were fetched ahead.
  void fetchAhead(std::span<tStep> steps, tFetchRound round) const;
  // Walks down from the root: each step goes to the child of the step
  // before it (the root for the first) that findChild finds by the step's
  // name, or adds one with that name, last seen on day. The nodes found
  // are not touched.
  void walkDown(std::span<tStep> steps, std::int32_t day);
  // Every node of the tree whose name is exactly name (none: empty).
  std::vector<tRouteNode*> nodesNamed(std::string_view name) const;
  // markFlag(letter, day) on every node named exactly name. Marking a name
  // with a letter again on the same day changes nothing on the nodes marked
  // before, so it walks only the nodes of that name added since: a name
  // hit by every message costs each of its nodes one mark, not one per
  // message. That is kept for up to two letters per name; a name hit by
  // more walks all its nodes for the letters it no longer keeps.
  // entryHint may be the entry of a node named exactly name (as
  // a walk gave it), which spares the lookup by name; noEntry or
  // another node's entry is no error.
  void markNodesNamed(std::string_view name, char letter, std::int32_t day, std::uint32_t entryHint = noEntry) {
    // Most marks name the node a walk has just passed, and find its name
    // marked with the letter today already: that is told without a call.
    if (built_ && day == marksDay_ && entryHint < entries_.size()) {
      const tEntry& hinted = entries_[entryHint];
      if (isMarked(groups_[hinted.group], letter) && platform::sameBytes(hinted.node->name, name)) return;
    }
    markEveryNodeNamed(name, letter, day, entryHint);
  }

 private:
  static constexpr std::uint32_t none = noEntry;

  struct tEntry {
    tRouteNode* node;
    const tRouteNode* parent;  // none for the root
    std::uint32_t nextOfName;
    std::uint32_t group;  // of the node's name
  };
  // Most names have one node, and there are about as many names as nodes:
  // a group stays within 16 bytes.
  static constexpr std::size_t groupLetters = 2;
  // The nodes of one name, chained through their entries newest first, and
  // for a few letters the place in the chain from which on every node was
  // marked with that letter on marksDay_; the nodes before it joined the
  // name after that marking. A place of none keeps no letter.
  struct tNameGroup {
    std::uint32_t first;
    std::array<char, groupLetters> letters;
    std::array<std::uint32_t, groupLetters> markedFrom;
  };

  // Whether every node of the group carries letter today, marked through
  // the group.
  static bool isMarked(const tNameGroup& group, char letter) {
    for (std::size_t i = 0; i < groupLetters; ++i) {
      if (group.markedFrom[i] == group.first && group.letters[i] == letter) return true;
    }
    return false;
  }
  void markEveryNodeNamed(std::string_view name, char letter, std::int32_t day, std::uint32_t entryHint);
  // The group of name, none when no node bears it. The name last found is
  // kept: the marks of one name without a node to hint at it, such as the
  // last element of every path, need no lookup.
  std::uint32_t groupOfName(std::string_view name);

  // Reads the whole tree into the index, once: the first call does, the
  // later ones, one per merge and per mark, only look.
  void build() {
    if (!built_) readTree();
  }
  void readTree();
  void recordRoot();
  // Records child, already placed below parent.
  void record(tPlace parent, tPlace child);
  // Records child, which has no namesake among parent's children before it,
  // under its key.
  void recordFirstOfName(const tRouteNode& parent, tPlace child, std::uint32_t nameHash);
  // Records the node of entry number under the hash of its exact name.
  void recordName(std::uint32_t number, const tRouteNode& child, std::uint32_t nameHash);
  // The hash of name as it stands, under which its group is found.
  std::uint32_t exactNameHash(std::string_view name) const;
  std::uint32_t findGroup(std::string_view name, std::uint32_t hash) const;
  // Whether entry number is a child slot's entry for parent and name (folded).
  bool isChildEntry(std::uint32_t number, const tRouteNode& parent, std::string_view name) const;
  std::uint32_t findChildEntry(const tRouteNode& parent, std::string_view name, std::uint32_t key) const;
  using tSlots = std::vector<std::uint64_t>;
  // The number the first slot of slots with this hash holds; none when no
  // slot has it.
  static std::uint32_t firstNumberOfHash(const tSlots& slots, std::uint32_t hash);
  // The first entry under key's slots whose key is key, whatever its
  // parent and name: a guess to fetch ahead.
  std::uint32_t firstEntryOfKey(std::uint32_t key) const;
  static void insertSlot(tSlots& slots, std::uint32_t number, std::uint32_t hash);
  static void grow(tSlots& slots);
  // An empty table made large enough for count numbers.
  static void makeRoom(tSlots& slots, std::size_t count);

  tRouteNode& root_;
  bool built_ = false;
  std::size_t expectedNewNodes_ = 0;
  // From the root's address, which differs from run to run where memory is
  // placed at random, so that no message can choose names whose keys
  // collide.
  std::uint32_t rootKey_;
  // In blocks, so that growing never holds the old and the new copy at once.
  tBlockList<tEntry> entries_;
  tBlockList<tNameGroup> groups_;
  // Each slot: the key's hash in the high half, so that a probe looks at
  // no entry of another key, and the entry or group number plus one in the
  // low half; 0 is an empty slot.
  tSlots childSlots_;
  tSlots nameSlots_;
  // The day the groups' places hold for; another day forgets them all (a
  // run marks on one day only).
  std::int32_t marksDay_ = 0;
  std::array<char, 32> lastName_{};
  std::size_t lastNameSize_ = 0;
  std::uint32_t lastNameGroup_ = none;
};
