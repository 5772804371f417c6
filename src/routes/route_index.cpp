#include "routes/route_index.h"

#include <cstring>

#include "support/array.h"
#include "support/text.h"

namespace {

// Names are hashed eight bytes at a time: a name of a path is hashed at
// each step of every merge, so its cost is paid per Via line.
constexpr std::uint64_t ones = 0x0101010101010101ull;
constexpr std::uint64_t mixer = 0x9E3779B97F4A7C15ull;

// Each ASCII capital letter among the eight bytes of word made small, as
// foldAscii does byte by byte. The sums stay within each byte: the high bit
// is taken off first.
constexpr std::uint64_t foldedWord(std::uint64_t word) {
  const std::uint64_t low = word & (0x7F * ones);
  const std::uint64_t fromA = low + (0x80 - 'A') * ones;
  const std::uint64_t pastZ = low + (0x80 - 'Z' - 1) * ones;
  const std::uint64_t capitals = fromA & ~pastZ & ~word & (0x80 * ones);
  return word | (capitals >> 2);
}

std::uint64_t mixedIn(std::uint64_t hash, std::uint64_t word) {
  hash = (hash ^ word) * mixer;
  return hash ^ (hash >> 32);
}

template <bool fold>
std::uint32_t hashOfName(std::uint64_t seed, std::string_view name) {
  std::uint64_t hash = seed ^ (name.size() * mixer);
  const char* byte = name.data();
  std::size_t left = name.size();
  for (; left >= sizeof(std::uint64_t); left -= sizeof(std::uint64_t), byte += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, byte, sizeof word);
    hash = mixedIn(hash, fold ? foldedWord(word) : word);
  }
  // The last one to seven bytes, read without a byte beyond the name: two
  // loads that overlap, or for up to three bytes the first, middle and
  // last. Together with the length they tell every byte.
  if (left >= sizeof(std::uint32_t)) {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::memcpy(&first, byte, sizeof first);
    std::memcpy(&last, byte + left - sizeof last, sizeof last);
    const std::uint64_t word = static_cast<std::uint64_t>(last) << 32 | first;
    hash = mixedIn(hash, fold ? foldedWord(word) : word);
  } else if (left > 0) {
    const auto at = [byte](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(byte[i])); };
    const std::uint64_t word = at(0) << 16 | at(left / 2) << 8 | at(left - 1);
    hash = mixedIn(hash, fold ? foldedWord(word) : word);
  }
  hash ^= hash >> 29;
  hash *= 0xBF58476D1CE4E5B9ull;
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

std::uint32_t rootKeyOf(const tRouteNode& root) {
  auto address = reinterpret_cast<std::uintptr_t>(&root);
  std::uint64_t mixed = static_cast<std::uint64_t>(address) * mixer;
  return static_cast<std::uint32_t>(mixed >> 32);
}

// The parent's key is the seed of the child's, so the names are parted ("a"
// under "bc" is not "ab" under "c").
std::uint32_t childKey(std::uint32_t parentKey, std::string_view name) {
  return hashOfName<true>(parentKey * mixer + 1, name);
}

// Tables stay at most two thirds full, so a probe ends after a few slots.
bool needsGrowth(std::size_t used, std::size_t slots) { return (used + 1) * 3 > slots * 2; }

std::uint32_t entryNumber(std::size_t size) {
  if (size >= UINT32_MAX - 1) throw tArrayException{arrayNoMemory};
  return static_cast<std::uint32_t>(size);
}

}  // namespace

tRouteIndex::tRouteIndex(tRouteNode& root, tIndexBuild build) : root_(root), rootKey_(rootKeyOf(root)) {
  static_assert(sizeof(tNameGroup) <= 16, "a name group grew");
  if (build == tIndexBuild::now) this->build();
}

void tRouteIndex::expectNewNodes(std::size_t count) { expectedNewNodes_ = count; }

void tRouteIndex::readTree() {
  built_ = true;
  // Each node takes an entry, and at most one child slot and one name slot.
  makeRoom(childSlots_, expectedNewNodes_);
  makeRoom(nameSlots_, expectedNewNodes_);
  recordRoot();
  std::vector<tPlace> pending{rootPlace()};
  while (!pending.empty()) {
    const tPlace place = pending.back();
    pending.pop_back();
    for (std::int32_t i = 0; i < place.node->childCount(); ++i) {
      tRouteNode* child = place.node->child(i);
      if (child == nullptr) continue;
      const tPlace childPlace = placeOf(place, *child);
      record(place, childPlace);
      pending.push_back(childPlace);
    }
  }
}

std::uint32_t tRouteIndex::exactNameHash(std::string_view name) const {
  // Seeded like the keys, so that no message can choose names whose hashes
  // collide either.
  return hashOfName<false>(~static_cast<std::uint64_t>(rootKey_) * mixer, name);
}

tRouteIndex::tPlace tRouteIndex::placeOf(tPlace parent, tRouteNode& child) {
  return {&child, childKey(parent.key, child.name)};
}

namespace {

std::uint32_t slotNumber(std::uint64_t slot) { return static_cast<std::uint32_t>(slot) - 1; }
std::uint32_t slotHash(std::uint64_t slot) { return static_cast<std::uint32_t>(slot >> 32); }

}  // namespace

void tRouteIndex::insertSlot(tSlots& slots, std::uint32_t number, std::uint32_t hash) {
  const std::size_t mask = slots.size() - 1;
  std::size_t at = hash & mask;
  while (slots[at] != 0) at = (at + 1) & mask;
  slots[at] = static_cast<std::uint64_t>(hash) << 32 | (number + 1);
}

void tRouteIndex::grow(tSlots& slots) {
  tSlots old(slots.empty() ? 16 : slots.size() * 2, 0);
  old.swap(slots);
  for (std::uint64_t slot : old) {
    if (slot != 0) insertSlot(slots, slotNumber(slot), slotHash(slot));
  }
}

void tRouteIndex::makeRoom(tSlots& slots, std::size_t count) {
  // Numbers are 32 bits: a count beyond them is no guess worth its room.
  if (!slots.empty() || count == 0 || count >= UINT32_MAX / 2) return;
  std::size_t size = 16;
  while (needsGrowth(count, size)) size *= 2;
  slots.assign(size, 0);
}

namespace {

// The number in the first slot of slots under hash that accept(number)
// takes; none when there is no such slot.
template <class Accept>
std::uint32_t firstAccepted(const std::vector<std::uint64_t>& slots, std::uint32_t hash, Accept accept) {
  if (slots.empty()) return tRouteIndex::noEntry;
  const std::size_t mask = slots.size() - 1;
  for (std::size_t at = hash & mask; slots[at] != 0; at = (at + 1) & mask) {
    if (slotHash(slots[at]) == hash && accept(slotNumber(slots[at]))) return slotNumber(slots[at]);
  }
  return tRouteIndex::noEntry;
}

}  // namespace

bool tRouteIndex::isChildEntry(std::uint32_t number, const tRouteNode& parent, std::string_view name) const {
  if (number >= entries_.size()) return false;
  const tEntry& entry = entries_[number];
  return entry.parent == &parent && equalsIgnoringCase(entry.node->name, name);
}

std::uint32_t tRouteIndex::findChildEntry(const tRouteNode& parent, std::string_view name, std::uint32_t key) const {
  return firstAccepted(childSlots_, key, [&](std::uint32_t number) { return isChildEntry(number, parent, name); });
}

std::uint32_t tRouteIndex::firstNumberOfHash(const tSlots& slots, std::uint32_t hash) {
  return firstAccepted(slots, hash, [](std::uint32_t) { return true; });
}

std::uint32_t tRouteIndex::firstEntryOfKey(std::uint32_t key) const { return firstNumberOfHash(childSlots_, key); }

std::uint32_t tRouteIndex::findGroup(std::string_view name, std::uint32_t hash) const {
  return firstAccepted(nameSlots_, hash,
                       [&](std::uint32_t number) { return sameBytes(entries_[groups_[number].first].node->name, name); });
}

void tRouteIndex::recordRoot() {
  entries_.push_back({&root_, nullptr, none, none});
  recordName(0, root_, exactNameHash(root_.name));
}

void tRouteIndex::record(tPlace parent, tPlace child) {
  const std::uint32_t nameHash = exactNameHash(child.node->name);
  // The first child in list order wins, as findChild would find it.
  if (findChildEntry(*parent.node, child.node->name, child.key) == none) {
    recordFirstOfName(*parent.node, child, nameHash);
    return;
  }
  const std::uint32_t number = entryNumber(entries_.size());
  entries_.push_back({child.node, parent.node, none, none});
  recordName(number, *child.node, nameHash);
}

void tRouteIndex::recordFirstOfName(const tRouteNode& parent, tPlace child, std::uint32_t nameHash) {
  const std::uint32_t number = entryNumber(entries_.size());
  entries_.push_back({child.node, &parent, none, none});
  if (needsGrowth(entries_.size(), childSlots_.size())) grow(childSlots_);
  insertSlot(childSlots_, number, child.key);
  recordName(number, *child.node, nameHash);
}

void tRouteIndex::recordName(std::uint32_t number, const tRouteNode& child, std::uint32_t nameHash) {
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

tRouteNode* tRouteIndex::findChild(tPlace parent, std::string_view name) const {
  if (!built_) return parent.node->findChild(name);
  const std::uint32_t entry = findChildEntry(*parent.node, name, childKey(parent.key, name));
  return entry == none ? nullptr : entries_[entry].node;
}

tRouteIndex::tPlace tRouteIndex::addChild(tPlace parent, std::string_view name, std::int32_t day) {
  build();
  const tPlace child = placeOf(parent, *parent.node->addChild(name, day));
  record(parent, child);
  return child;
}

void tRouteIndex::fetchAhead(std::span<tStep> steps, tFetchRound round) const {
  // The keys of a walk follow from its names alone, so the table slots of
  // all its steps are fetched at once, then the entries they most likely
  // name, then those entries' nodes (and groups, for names to be marked).
  // A step whose key has no slot at all adds a node, which joins the group
  // of its name: that group's slot and then the group are fetched as well.
  // Each round reads only what the round before fetched; what it guesses
  // may be wrong, or made stale by walks in between, and is only fetched,
  // never trusted.
  if (!built_) return;
  switch (round) {
    case tFetchRound::slots: {
      std::uint32_t key = rootKey_;
      for (tStep& step : steps) {
        key = childKey(key, step.name);
        step.place = {nullptr, key};
        step.entry = none;
        step.nameGuess = none;
        step.added = false;
        step.keyed = true;
        if (!childSlots_.empty()) __builtin_prefetch(&childSlots_[key & (childSlots_.size() - 1)]);
      }
      break;
    }
    case tFetchRound::entries:
      for (tStep& step : steps) {
        step.entry = firstEntryOfKey(step.place.key);
        if (step.entry != none) {
          __builtin_prefetch(&entries_[step.entry]);
        } else if (!nameSlots_.empty()) {
          step.nameGuess = exactNameHash(step.name);
          __builtin_prefetch(&nameSlots_[step.nameGuess & (nameSlots_.size() - 1)]);
        }
      }
      break;
    case tFetchRound::nodes:
      for (tStep& step : steps) {
        if (step.entry != none && step.entry < entries_.size()) {
          const tEntry& entry = entries_[step.entry];
          __builtin_prefetch(entry.node);
          if (step.marksName && entry.group < groups_.size()) __builtin_prefetch(&groups_[entry.group]);
        }
        if (step.nameGuess != none) {
          const std::uint32_t group = firstNumberOfHash(nameSlots_, step.nameGuess);
          if (group != none && group < groups_.size()) __builtin_prefetch(&groups_[group]);
        }
      }
      break;
  }
}

void tRouteIndex::walkDown(std::span<tStep> steps, std::int32_t day) {
  // The walk reads each step's slots, entry and node once, in the order
  // fetchAhead's rounds fetch them; fetching them here as well would only
  // repeat the rounds' lookups for memory that is in the cache already or,
  // when no round ran, is waited for either way.
  build();
  tRouteNode* parent = &root_;
  std::uint32_t key = rootKey_;
  bool parentAdded = false;
  for (tStep& step : steps) {
    key = step.keyed ? step.place.key : childKey(key, step.name);
    step.place.key = key;
    step.keyed = true;
    step.added = false;
    // A node added by this walk has no children but the one the walk adds.
    // Otherwise the entry fetched ahead is most likely the one: only the
    // first child of a name under a parent has a slot, so an entry of this
    // parent and name is the one a probe would find.
    std::uint32_t entry = none;
    if (!parentAdded) {
      entry = isChildEntry(step.entry, *parent, step.name) ? step.entry : findChildEntry(*parent, step.name, key);
    }
    if (entry != none) {
      step.place.node = entries_[entry].node;
      step.entry = entry;
    } else {
      step.place.node = parent->addChild(step.name, day);
      recordFirstOfName(*parent, step.place, step.nameGuess != none ? step.nameGuess : exactNameHash(step.name));
      step.entry = entryNumber(entries_.size() - 1);
      step.added = true;
      parentAdded = true;
    }
    parent = step.place.node;
  }
}

std::vector<tRouteNode*> tRouteIndex::nodesNamed(std::string_view name) const {
  std::vector<tRouteNode*> nodes;
  if (!built_) {
    // In no particular order, as the index gives them too.
    std::vector<tRouteNode*> pending{&root_};
    while (!pending.empty()) {
      tRouteNode* node = pending.back();
      pending.pop_back();
      if (node->name == name) nodes.push_back(node);
      for (std::int32_t i = 0; i < node->childCount(); ++i) {
        if (node->child(i) != nullptr) pending.push_back(node->child(i));
      }
    }
    return nodes;
  }
  const std::uint32_t group = findGroup(name, exactNameHash(name));
  if (group == none) return nodes;
  for (std::uint32_t entry = groups_[group].first; entry != none; entry = entries_[entry].nextOfName) {
    nodes.push_back(entries_[entry].node);
  }
  return nodes;
}

std::uint32_t tRouteIndex::groupOfName(std::string_view name) {
  if (lastNameGroup_ != none && sameBytes(std::string_view(lastName_.data(), lastNameSize_), name)) return lastNameGroup_;
  const std::uint32_t found = findGroup(name, exactNameHash(name));
  // A name's group, once it has one, keeps its number.
  if (found != none && name.size() <= lastName_.size()) {
    std::memcpy(lastName_.data(), name.data(), name.size());
    lastNameSize_ = name.size();
    lastNameGroup_ = found;
  }
  return found;
}

void tRouteIndex::markEveryNodeNamed(std::string_view name, char letter, std::int32_t day, std::uint32_t entryHint) {
  build();
  std::uint32_t found = none;
  if (entryHint < entries_.size()) {
    const tEntry& hinted = entries_[entryHint];
    if (sameBytes(hinted.node->name, name)) found = hinted.group;
  }
  if (found == none) found = groupOfName(name);
  if (found == none) return;
  tNameGroup& group = groups_[found];
  if (day != marksDay_) {
    marksDay_ = day;
    groups_.forEach([](tNameGroup& each) { each.markedFrom.fill(none); });
  }
  // Most marks find the name marked with the letter today, and no node
  // joined it since.
  if (isMarked(group, letter)) return;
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
