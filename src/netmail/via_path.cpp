#include "netmail/via_path.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <string>
#include <vector>

#include "netmail/msg_reader.h"
#include "netmail/via_address.h"
#include "support/text.h"

namespace {

// A Via line longer than this is not read at all (no address, no flag
// hit): no real Via line comes near this length.
constexpr std::size_t maxViaLineLength = 1024;
// So no address read from a line can reach the length the database reader
// rejects.
static_assert(maxViaLineLength < maxPathAddressLength);

// Builds the path and its hits as they are read, then keeps only the last
// maxPathLength elements, the hops nearest this system, and only their
// hits: so the hits of a message are bounded too.
class tPathBuilder {
 public:
  explicit tPathBuilder(tRoutePath& path) : path_(path) {
    path_.elements.clear();
    path_.hits.clear();
  }

  // Addresses of one length next to each other on a path mostly differ in
  // their last byte, which is looked at first.
  void addAddress(std::string_view address) {
    if (!path_.elements.empty()) {
      const std::string_view last = path_.elements.back();
      if (last.size() == address.size() && (address.empty() || foldAscii(last.back()) == foldAscii(address.back())) &&
          equalsIgnoringCase(last, address)) {
        return;
      }
    }
    addWithoutRepeatTest(address);
  }
  void addWithoutRepeatTest(std::string_view address) {
    path_.elements.push_back(address);
    lettersOfLast_.reset();
  }

  // A hit for the path's last element. The lines of one element can give
  // no mark the first of them has not given (the same name, letter and
  // day), so each letter is kept once per element: a message of a million
  // lines of one system costs no more than one line.
  void addHit(char letter) {
    const auto key = static_cast<unsigned char>(letter);
    if (path_.elements.empty() || lettersOfLast_.test(key)) return;
    lettersOfLast_.set(key);
    path_.hits.push_back({static_cast<std::uint32_t>(path_.elements.size() - 1), letter});
  }

  void finish() {
    std::vector<std::string_view>& elements = path_.elements;
    const std::size_t keep = static_cast<std::size_t>(maxPathLength);
    if (elements.size() <= keep) return;
    const std::size_t first = elements.size() - keep;
    elements.erase(elements.begin(), elements.begin() + static_cast<std::ptrdiff_t>(first));
    std::size_t kept = 0;
    for (const tRoutePath::tHit& hit : path_.hits) {
      if (hit.element < first) continue;
      path_.hits[kept++] = {static_cast<std::uint32_t>(hit.element - first), hit.letter};
    }
    path_.hits.resize(kept);
  }

 private:
  tRoutePath& path_;
  std::bitset<256> lettersOfLast_;
};

// Tries the FLAG rules on each line read. A rule that is a literal is
// searched in the whole text from the line on, and the place found answers
// for every line up to it: a rule that no line of a message matches costs
// one search of the text instead of one per line.
class tFlagSearch {
 public:
  using tTry = tRoutePath::tFlagTry;

  tFlagSearch(std::string_view text, std::size_t from, const tArray<tFlagRule>& rules, std::vector<tTry>& tries)
      : text_(text), tries_(tries) {
    tries_.clear();
    for (std::int32_t i = 0; i < rules.count(); ++i) {
      const tFlagRule* rule = rules[i];
      if (rule == nullptr || !rule->pattern) continue;
      const tLiteralSearch* literal = rule->pattern->literalSearch();
      std::size_t match = std::string_view::npos;
      if (literal != nullptr) {
        match = literal->find(text_, from);
        nearest_ = std::min(nearest_, match);
      } else {
        everyLineTried_ = true;
      }
      tries_.push_back({literal, rule->pattern.get(), match, rule->letter});
    }
  }

  // The rules matching line, the bytes of the text from lineStart on.
  void tryRules(std::size_t lineStart, std::string_view line, tPathBuilder& builder) {
    const std::size_t lineEnd = lineStart + line.size();
    // No literal's first match from here on begins within the line: none
    // of them can match it, and none has to be searched again.
    if (nearest_ >= lineEnd && !everyLineTried_) return;
    nearest_ = std::string_view::npos;
    for (tTry& rule : tries_) {
      if (rule.literal != nullptr) {
        // The first match from the line on lies within it when any does:
        // every later one ends later.
        if (rule.match < lineStart) rule.match = rule.literal->find(text_, lineStart);
        if (rule.match != std::string_view::npos && rule.match + rule.literal->literal().size() <= lineEnd) {
          builder.addHit(rule.letter);
        }
        nearest_ = std::min(nearest_, rule.match);
      } else if (rule.pattern->search(line) >= 0) {
        builder.addHit(rule.letter);
      }
    }
  }

 private:
  std::string_view text_;
  std::vector<tTry>& tries_;
  // The first of the literals' matches; npos when none is left.
  std::size_t nearest_ = std::string_view::npos;
  // Set when a rule is no literal: its pattern is tried on every line.
  bool everyLineTried_ = false;
};

}  // namespace

void extractRoutePath(std::string_view text, tAddress& origin, const tArray<tFlagRule>& flagRules, tRoutePath& path) {
  text = text.substr(0, text.find('\0'));
  extractRoutePathBeforeNul(text, findKludgePlaces(text).viaLine, origin, flagRules, path);
}

void extractRoutePathBeforeNul(std::string_view text, std::size_t firstViaLine, tAddress& origin,
                               const tArray<tFlagRule>& flagRules, tRoutePath& path) {
  tPathBuilder builder(path);
  if (firstViaLine == std::string_view::npos) return;
  std::size_t position = firstViaLine;
  tFlagSearch flagSearch(text, firstViaLine, flagRules, path.flagTries);

  // The origin's text is made for the first point line only: most paths
  // have none.
  bool originPending = true;

  while (position < text.size()) {
    const std::string_view rest = text.substr(position);
    const std::size_t lineStart = position;
    bool isPoint = false;
    std::string_view address;
    std::string_view line;
    // Most lines are Via lines, which open with the kludge and a blank,
    // neither of them a digit, a colon or a line's end: such a line is
    // read as its end is looked for.
    if (rest.starts_with(viaOpening)) {
      std::size_t lineSize = 0;
      address = pointOrNodeAddressOfLine(rest, viaOpening.size(), isPoint, lineSize);
      line = rest.substr(0, lineSize);
      position += line.size() + 1;
      if (line.size() > maxViaLineLength) continue;
    } else {
      const void* lineEnd = std::memchr(rest.data(), '\r', rest.size());
      line = rest.substr(0, lineEnd != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lineEnd) - rest.data())
                                               : rest.size());
      position += line.size() + 1;
      if (line.empty() || line.size() > maxViaLineLength || line.find(viaKludge) == std::string_view::npos) continue;
      address = pointOrNodeAddress(line, isPoint);
    }
    if (isPoint) {
      // The origin comes first unless the line names it: a point address
      // holds no letter, so the test is one of bytes.
      if (originPending) {
        originPending = false;
        char formatted[tAddress::longestText];
        const std::string_view originText(formatted, static_cast<std::size_t>(origin.putText(formatted) - formatted));
        if (address != originText) {
          path.originText.assign(originText);
          builder.addWithoutRepeatTest(path.originText);
        }
      }
    } else {
      if (address.empty()) address = domainAddress(line);
      if (address.empty()) continue;
    }
    builder.addAddress(address);
    // A repeated address was not added; the hit then names the equal
    // address before it, as the path holds it.
    flagSearch.tryRules(lineStart, line, builder);
  }

  builder.finish();
}

void prepareRouteSteps(tRoutePath& path) {
  const std::vector<std::string_view>& elements = path.elements;
  path.steps.clear();
  path.stepElements.clear();
  if (elements.size() < 2) return;
  // The last element is this system, which the root stands for whatever its
  // name; an element equal to the one after it stands for the same node.
  std::string_view last = elements.back();
  for (std::size_t i = elements.size() - 1; i-- > 0;) {
    if (equalsIgnoringCase(elements[i], last)) continue;
    path.steps.push_back({elements[i]});
    path.stepElements.push_back(static_cast<std::uint32_t>(i));
    last = elements[i];
  }
  // Steps run from the last element to the first: the hits, from the first
  // to the last, meet them in the opposite order.
  std::size_t step = path.steps.size();
  for (const tRoutePath::tHit& hit : path.hits) {
    while (step > 0 && path.stepElements[step - 1] < hit.element) --step;
    if (step > 0 && path.stepElements[step - 1] == hit.element) path.steps[step - 1].marksName = true;
  }
}

tMergeCounts mergeRoutePath(tRoutePath& path, tRouteIndex& index, std::int32_t today) {
  prepareRouteSteps(path);
  return mergeRouteSteps(path, index, today);
}

tMergeCounts mergeRouteSteps(tRoutePath& path, tRouteIndex& index, std::int32_t today) {
  tMergeCounts counts;
  path.entries.assign(path.elements.size(), tRouteIndex::noEntry);
  index.walkDown(path.steps, today);
  for (std::size_t s = 0; s < path.steps.size(); ++s) {
    const tRouteIndex::tStep& step = path.steps[s];
    path.entries[path.stepElements[s]] = step.entry;
    if (step.added) {
      ++counts.added;
    } else {
      if (step.place.node->lastSeen < today) ++counts.refreshed;
      step.place.node->touch(today);
    }
  }
  return counts;
}

void applyFlagHits(const tRoutePath& path, tRouteIndex& index, std::int32_t today) {
  // Marks on one node depend only on the order of the hits, so going hit by
  // hit over the nodes of each name gives every node the marks, in the same
  // order, that a walk of the whole tree per hit would.
  // The node an element was merged into usually bears its very name, and
  // then tells its name's nodes without a lookup.
  for (const tRoutePath::tHit& hit : path.hits) {
    const std::uint32_t hint = hit.element < path.entries.size() ? path.entries[hit.element] : tRouteIndex::noEntry;
    index.markNodesNamed(path.hitName(hit), hit.letter, today, hint);
  }
}
