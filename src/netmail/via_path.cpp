#include "netmail/via_path.h"

#include <string>
#include <vector>

#include "support/text.h"

namespace {

// Reading starts at the first Via line that follows a line break.
constexpr std::string_view firstViaLine = "\r\x01Via";
constexpr std::string_view viaKludge = "\x01Via";

// The address patterns try every start position of a line and follow a run
// of digits or letters to its end from each one, so the time a line costs
// grows with the square of its length: a 16 KB line takes 0.4 s per
// pattern, a 1 MB line would take half an hour. No real Via line comes near
// this length; a longer one is not read at all (no address, no flag hit).
constexpr std::size_t maxViaLineLength = 1024;
// So no address read from a line can reach the length the database reader
// rejects.
static_assert(maxViaLineLength < maxPathAddressLength);

constexpr bool isDomainByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '@';
}

// The longest match of pattern at its first match position in line, or an
// empty text when there is none.
std::string_view patternAddress(const tRegExp& pattern, std::string_view line) {
  std::int32_t position = pattern.search(line);
  if (position < 0) return {};
  std::string_view rest = line.substr(static_cast<std::size_t>(position));
  std::int32_t length = pattern.match(rest);
  if (length <= 0) return {};
  return rest.substr(0, static_cast<std::size_t>(length));
}

// A domain-style name runs from the match position as long as the bytes
// can belong to one; the pattern only says where it starts.
std::string_view domainAddress(const tRegExp& pattern, std::string_view line) {
  std::int32_t position = pattern.search(line);
  if (position < 0) return {};
  std::size_t start = static_cast<std::size_t>(position);
  std::size_t end = start;
  while (end < line.size() && isDomainByte(line[end])) ++end;
  return line.substr(start, end - start);
}

// The path while it is read: views into the message text (and into the
// origin's text), copied out once the cut to the last elements is known.
class tPathBuilder {
 public:
  void addAddress(std::string_view address) {
    if (elements_.empty() || !equalsIgnoringCase(elements_.back(), address)) elements_.push_back(address);
  }
  void addWithoutRepeatTest(std::string_view address) { elements_.push_back(address); }
  std::string_view last() const { return elements_.back(); }

  // Only the last maxPathLength elements are kept: the hops nearest this
  // system.
  void copyTo(tArray<char>& path) const {
    std::size_t keep = static_cast<std::size_t>(maxPathLength);
    std::size_t first = elements_.size() > keep ? elements_.size() - keep : 0;
    for (std::size_t i = first; i < elements_.size(); ++i) path.add(ownedCopy(elements_[i]));
  }

 private:
  std::vector<std::string_view> elements_;
};

void tryFlagRules(std::string_view line, const tArray<tFlagRule>& flagRules, std::string_view address,
                  tArray<tFlagHit>& hits) {
  for (std::int32_t i = 0; i < flagRules.count(); ++i) {
    const tFlagRule* rule = flagRules[i];
    if (rule == nullptr || !rule->pattern) continue;
    if (rule->pattern->search(line) < 0) continue;
    auto hit = std::make_unique<tFlagHit>();
    hit->address = ownedCopy(address);
    hit->letter = rule->letter;
    hits.add(std::move(hit));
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

    std::string_view address = patternAddress(pointAddrRegExp, line);
    if (!address.empty()) {
      if (originPending) {
        originPending = false;
        if (!originText.empty() && !equalsIgnoringCase(address, originText)) builder.addWithoutRepeatTest(originText);
      }
    } else {
      address = patternAddress(nodeAddrRegExp, line);
      if (address.empty()) address = domainAddress(domainAddrRegExp, line);
      if (address.empty()) continue;
    }
    builder.addAddress(address);
    // A repeated address was not added; the hit then names the equal
    // address before it, as the path holds it.
    tryFlagRules(line, flagRules, builder.last(), hits);
  }

  // Hits for hops cut from a very long path are kept: they mark nodes by
  // name wherever those stand in the tree.
  builder.copyTo(path);
}

void mergeRoutePath(const tArray<char>& path, tRouteIndex& index, std::int32_t today) {
  const std::int32_t count = path.count();
  if (count < 2) return;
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
      child->touch(today);
    } else {
      child = index.addChild(*node, element, today);
    }
    node = child;
    last = element;
  }
}

void applyFlagHits(const tArray<tFlagHit>& hits, tRouteIndex& index, std::int32_t today) {
  // Marks on one node depend only on the order of the hits, so going hit by
  // hit over the nodes of each name gives every node the marks, in the same
  // order, that a walk of the whole tree per hit would.
  for (std::int32_t i = 0; i < hits.count(); ++i) {
    const tFlagHit* hit = hits[i];
    if (hit == nullptr || !hit->address) continue;
    for (tRouteNode* node : index.nodesNamed(hit->address.get())) node->markFlag(hit->letter, today);
  }
}
