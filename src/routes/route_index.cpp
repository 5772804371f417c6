#include "routes/route_index.h"

#include "support/array.h"
#include "support/text.h"

namespace {

constexpr std::uint32_t fnvOffset = 2166136261u;
constexpr std::uint32_t fnvPrime = 16777619u;

std::uint32_t exactNameHash(std::string_view name) {
  std::uint32_t hash = fnvOffset;
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * fnvPrime;
  return hash;
}

std::uint32_t childKeyHash(const tRouteNode& parent, std::string_view name) {
  auto address = reinterpret_cast<std::uintptr_t>(&parent);
  std::uint64_t mixed = static_cast<std::uint64_t>(address) * 0x9E3779B97F4A7C15ull;
  std::uint32_t hash = fnvOffset ^ static_cast<std::uint32_t>(mixed >> 32);
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(foldAscii(c))) * fnvPrime;
  return hash;
}

// Tables stay at most two thirds full, so a probe ends after a few slots.
bool needsGrowth(std::size_t used, std::size_t slots) { return (used + 1) * 3 > slots * 2; }

std::uint32_t entryNumber(std::size_t size) {
  if (size >= UINT32_MAX - 1) throw tArrayException{arrayNoMemory};
  return static_cast<std::uint32_t>(size);
}

}  // namespace

tRouteIndex::tRouteIndex(tRouteNode& root) : root_(root) {
  static_assert(sizeof(tNameGroup) <= 16, "a name group grew");
  record(nullptr, &root);
  std::vector<tRouteNode*> pending{&root};
  while (!pending.empty()) {
    tRouteNode* node = pending.back();
    pending.pop_back();
    for (std::int32_t i = 0; i < node->childCount(); ++i) {
      tRouteNode* child = node->child(i);
      if (child == nullptr) continue;
      record(node, child);
      pending.push_back(child);
    }
  }
}

namespace {

std::uint32_t slotNumber(std::uint64_t slot) { return static_cast<std::uint32_t>(slot) - 1; }
std::uint32_t slotHash(std::uint64_t slot) { return static_cast<std::uint32_t>(slot >> 32); }

}  // namespace

void tRouteIndex::insertSlot(std::vector<std::uint64_t>& slots, std::uint32_t number, std::uint32_t hash) {
  const std::size_t mask = slots.size() - 1;
  std::size_t at = hash & mask;
  while (slots[at] != 0) at = (at + 1) & mask;
  slots[at] = static_cast<std::uint64_t>(hash) << 32 | (number + 1);
}

void tRouteIndex::grow(std::vector<std::uint64_t>& slots) {
  std::vector<std::uint64_t> old(slots.empty() ? 16 : slots.size() * 2, 0);
  old.swap(slots);
  for (std::uint64_t slot : old) {
    if (slot != 0) insertSlot(slots, slotNumber(slot), slotHash(slot));
  }
}

std::uint32_t tRouteIndex::findChildEntry(const tRouteNode& parent, std::string_view name, std::uint32_t hash) const {
  if (childSlots_.empty()) return none;
  const std::size_t mask = childSlots_.size() - 1;
  for (std::size_t at = hash & mask; childSlots_[at] != 0; at = (at + 1) & mask) {
    if (slotHash(childSlots_[at]) != hash) continue;
    const tEntry& entry = entries_[slotNumber(childSlots_[at])];
    if (entry.parent == &parent && equalsIgnoringCase(entry.node->name, name)) return slotNumber(childSlots_[at]);
  }
  return none;
}

std::uint32_t tRouteIndex::findGroup(std::string_view name, std::uint32_t hash) const {
  if (nameSlots_.empty()) return none;
  const std::size_t mask = nameSlots_.size() - 1;
  for (std::size_t at = hash & mask; nameSlots_[at] != 0; at = (at + 1) & mask) {
    if (slotHash(nameSlots_[at]) != hash) continue;
    const tNameGroup& group = groups_[slotNumber(nameSlots_[at])];
    if (entries_[group.first].node->name == name) return slotNumber(nameSlots_[at]);
  }
  return none;
}

void tRouteIndex::record(const tRouteNode* parent, tRouteNode* child) {
  // The first child in list order wins, as findChild would find it.
  if (parent != nullptr) {
    const std::uint32_t childHash = childKeyHash(*parent, child->name);
    if (findChildEntry(*parent, child->name, childHash) == none) {
      recordFirstOfName(*parent, child, childHash);
      return;
    }
  }
  const std::uint32_t number = entryNumber(entries_.size());
  entries_.push_back({child, parent, none, none});
  recordName(number, *child);
}

void tRouteIndex::recordFirstOfName(const tRouteNode& parent, tRouteNode* child, std::uint32_t childHash) {
  const std::uint32_t number = entryNumber(entries_.size());
  entries_.push_back({child, &parent, none, none});
  if (needsGrowth(entries_.size(), childSlots_.size())) grow(childSlots_);
  insertSlot(childSlots_, number, childHash);
  recordName(number, *child);
}

void tRouteIndex::recordName(std::uint32_t number, const tRouteNode& child) {
  const std::uint32_t nameHash = exactNameHash(child.name);
  const std::uint32_t found = findGroup(child.name, nameHash);
  if (found != none) {
    // The new node joins the front of its name's chain, before the nodes
    // the group's letters were marked on; marking goes over the nodes of a
    // name in no particular order, since each node's marks are its own.
    tNameGroup& group = groups_[found];
    entries_[number].nextOfName = group.first;
    entries_[number].group = found;
    group.first = number;
    return;
  }
  groups_.push_back({number, {}, {none, none}});
  entries_[number].group = entryNumber(groups_.size() - 1);
  if (needsGrowth(groups_.size(), nameSlots_.size())) grow(nameSlots_);
  insertSlot(nameSlots_, entries_[number].group, nameHash);
}

tRouteNode* tRouteIndex::findChild(const tRouteNode& parent, std::string_view name) const {
  const std::uint32_t entry = findChildEntry(parent, name, childKeyHash(parent, name));
  return entry == none ? nullptr : entries_[entry].node;
}

tRouteNode* tRouteIndex::addChild(tRouteNode& parent, std::string_view name, std::int32_t day) {
  tRouteNode* child = parent.addChild(name, day);
  record(&parent, child);
  return child;
}

tRouteIndex::tFound tRouteIndex::findOrAddChild(tRouteNode& parent, std::string_view name, std::int32_t day) {
  const std::uint32_t childHash = childKeyHash(parent, name);
  const std::uint32_t entry = findChildEntry(parent, name, childHash);
  if (entry != none) return {entries_[entry].node, entry, false};
  tRouteNode* child = parent.addChild(name, day);
  recordFirstOfName(parent, child, childHash);
  return {child, entryNumber(entries_.size() - 1), true};
}

std::vector<tRouteNode*> tRouteIndex::nodesNamed(std::string_view name) const {
  std::vector<tRouteNode*> nodes;
  const std::uint32_t group = findGroup(name, exactNameHash(name));
  if (group == none) return nodes;
  for (std::uint32_t entry = groups_[group].first; entry != none; entry = entries_[entry].nextOfName) {
    nodes.push_back(entries_[entry].node);
  }
  return nodes;
}

void tRouteIndex::markNodesNamed(std::string_view name, char letter, std::int32_t day, std::uint32_t entryHint) {
  const bool hinted = entryHint < entries_.size() && entries_[entryHint].node->name == name;
  const std::uint32_t found = hinted ? entries_[entryHint].group : findGroup(name, exactNameHash(name));
  if (found == none) return;
  tNameGroup& group = groups_[found];
  if (day != marksDay_) {
    marksDay_ = day;
    groups_.forEach([](tNameGroup& each) { each.markedFrom.fill(none); });
  }
  std::size_t kept = groupLetters;
  for (std::size_t i = 0; i < groupLetters; ++i) {
    if (group.markedFrom[i] != none && group.letters[i] == letter) kept = i;
  }
  // The nodes from the letter's place on carry it today already.
  const std::uint32_t stop = kept < groupLetters ? group.markedFrom[kept] : none;
  for (std::uint32_t entry = group.first; entry != stop; entry = entries_[entry].nextOfName) {
    entries_[entry].node->markFlag(letter, day);
  }
  if (kept == groupLetters) {
    // A free place, or else the first letter's: it is walked whole next time.
    kept = 0;
    for (std::size_t i = 0; i < groupLetters; ++i) {
      if (group.markedFrom[i] == none) {
        kept = i;
        break;
      }
    }
    group.letters[kept] = letter;
  }
  group.markedFrom[kept] = group.first;
}
