#include "netmail/via_path.h"

#include <bitset>
#include <string>
#include <vector>

#include "netmail/via_address.h"
#include "support/text.h"

namespace {

// Reading starts at the first Via line that follows a line break.
constexpr std::string_view firstViaLine = "\r\x01Via";
constexpr std::string_view viaKludge = "\x01Via";

// A Via line longer than this is not read at all (no address, no flag
// hit): no real Via line comes near this length.
constexpr std::size_t maxViaLineLength = 1024;
// So no address read from a line can reach the length the database reader
// rejects.
static_assert(maxViaLineLength < maxPathAddressLength);

// The path and its hits while they are read: views into the message text
// (and into the origin's text), copied out once the cut to the last
// elements is known.
class tPathBuilder {
 public:
  void addAddress(std::string_view address) {
    if (elements_.empty() || !equalsIgnoringCase(elements_.back(), address)) addWithoutRepeatTest(address);
  }
  void addWithoutRepeatTest(std::string_view address) {
    elements_.push_back(address);
    lettersOfLast_.reset();
  }

  // A hit for the path's last element. The lines of one element can give
  // no mark the first of them has not given (the same name, letter and
  // day), so each letter is kept once per element: a message of a million
  // lines of one system costs no more than one line.
  void addHit(char letter) {
    const auto key = static_cast<unsigned char>(letter);
    if (elements_.empty() || lettersOfLast_.test(key)) return;
    lettersOfLast_.set(key);
    hits_.push_back({elements_.size() - 1, letter});
  }

  // Only the last maxPathLength elements are kept, the hops nearest this
  // system, and only their hits: so the hits of a message are bounded too.
  void copyTo(tArray<char>& path, tArray<tFlagHit>& hits) const {
    std::size_t keep = static_cast<std::size_t>(maxPathLength);
    std::size_t first = elements_.size() > keep ? elements_.size() - keep : 0;
    for (std::size_t i = first; i < elements_.size(); ++i) path.add(ownedCopy(elements_[i]));
    for (const tPendingHit& pending : hits_) {
      if (pending.element < first) continue;
      auto hit = std::make_unique<tFlagHit>();
      hit->address = ownedCopy(elements_[pending.element]);
      hit->letter = pending.letter;
      hits.add(std::move(hit));
    }
  }

 private:
  struct tPendingHit {
    std::size_t element;
    char letter;
  };

  std::vector<std::string_view> elements_;
  std::vector<tPendingHit> hits_;
  std::bitset<256> lettersOfLast_;
};

void tryFlagRules(std::string_view line, const tArray<tFlagRule>& flagRules, tPathBuilder& builder) {
  for (std::int32_t i = 0; i < flagRules.count(); ++i) {
    const tFlagRule* rule = flagRules[i];
    if (rule == nullptr || !rule->pattern) continue;
    if (rule->pattern->search(line) >= 0) builder.addHit(rule->letter);
  }
}

template <class T>
void empty(tArray<T>& list) {
  while (list.count() > 0) list.remove(list.count() - 1);
}

}  // namespace

void extractRoutePath(std::string_view text, tAddress& origin, const tRegExp& nodeAddrRegExp,
                      const tRegExp& pointAddrRegExp, const tRegExp& domainAddrRegExp,
                      const tArray<tFlagRule>& flagRules, tArray<char>& path, tArray<tFlagHit>& hits) {
  empty(path);
  empty(hits);
  text = text.substr(0, text.find('\0'));
  std::size_t position = text.find(firstViaLine);
  if (position == std::string_view::npos) return;
  ++position;  // the line begins at the 0x01 byte

  const char* originFormatted = origin.format();
  const std::string originText = originFormatted != nullptr ? originFormatted : "";
  bool originPending = true;
  tPathBuilder builder;

  while (position < text.size()) {
    std::size_t end = text.find('\r', position);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(position, end - position);
    position = end + 1;
    if (line.empty() || line.size() > maxViaLineLength) continue;
    if (line.find(viaKludge) == std::string_view::npos) continue;

    std::string_view address = pointAddress(pointAddrRegExp, line);
    if (!address.empty()) {
      if (originPending) {
        originPending = false;
        if (!originText.empty() && !equalsIgnoringCase(address, originText)) builder.addWithoutRepeatTest(originText);
      }
    } else {
      address = nodeAddress(nodeAddrRegExp, line);
      if (address.empty()) address = domainAddress(domainAddrRegExp, line);
      if (address.empty()) continue;
    }
    builder.addAddress(address);
    // A repeated address was not added; the hit then names the equal
    // address before it, as the path holds it.
    tryFlagRules(line, flagRules, builder);
  }

  builder.copyTo(path, hits);
}

tMergeCounts mergeRoutePath(const tArray<char>& path, tRouteIndex& index, std::int32_t today) {
  tMergeCounts counts;
  const std::int32_t count = path.count();
  if (count < 2) return counts;
  tRouteNode* node = &index.root();
  // The last element is this system, which the root stands for whatever its
  // name.
  const char* lastElement = path[count - 1];
  std::string_view last = lastElement != nullptr ? lastElement : "";
  for (std::int32_t i = count - 2; i >= 0; --i) {
    const char* element = path[i];
    if (element == nullptr || equalsIgnoringCase(element, last)) continue;
    tRouteNode* child = index.findChild(*node, element);
    if (child != nullptr) {
      if (child->lastSeen != today) ++counts.refreshed;
      child->touch(today);
    } else {
      child = index.addChild(*node, element, today);
      ++counts.added;
    }
    node = child;
    last = element;
  }
  return counts;
}

void applyFlagHits(const tArray<tFlagHit>& hits, tRouteIndex& index, std::int32_t today) {
  // Marks on one node depend only on the order of the hits, so going hit by
  // hit over the nodes of each name gives every node the marks, in the same
  // order, that a walk of the whole tree per hit would.
  for (std::int32_t i = 0; i < hits.count(); ++i) {
    const tFlagHit* hit = hits[i];
    if (hit == nullptr || !hit->address) continue;
    index.markNodesNamed(hit->address.get(), hit->letter, today);
  }
}
