// The message path: header and text -> origin -> Via path and flag hits ->
// merge into a small tree -> expiry, point pruning and the report.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "netmail/msg_reader.h"
#include "netmail/via_address.h"
#include "netmail/via_path.h"
#include "platform/platform.h"
#include "routes/route_index.h"
#include "views/route_report.h"
#include "routes/route_upkeep.h"
#include "support/regexp.h"

namespace {

constexpr std::int32_t kToday = 100;

struct tPatterns {
  tRegExp node{"[0-9]+:[0-9]+/[0-9]+", egrepSyntax};
  tRegExp point{"[0-9]+:[0-9]+/[0-9]+\\.[0-9]+", egrepSyntax};
  tRegExp domain{"[[:alnum:]]+[\\.|@][[:alnum:]]+\\.[[:alnum:]]+", egrepSyntax};
  tRegExp prunePoint{"[0-9]+:[0-9]+/[0-9]+\\.[0-9]+", egrepSyntax};
  tArray<tFlagRule> rules{32};

  tPatterns() {
    addRule('T', "Tosser");
    addRule('H', "[0-9]+:[0-9]+/[0-9]+ @[0-9]+\\.[0-9]+");
    addRule('*', "*");
  }

  void addRule(char letter, const char* pattern) {
    auto rule = std::make_unique<tFlagRule>();
    rule->letter = letter;
    rule->pattern = std::make_unique<tRegExp>(pattern, egrepSyntax);
    rules.add(std::move(rule));
  }
};

// A tree with a fresh branch, an old one that expires and a point leaf.
void buildTree(tRouteNode& root) {
  root.name = "2:345/1";
  root.lastSeen = 90;
  tRouteNode* hub = root.addChild("2:345/100", 95);
  tRouteNode* old = hub->addChild("2:5020/52", 10);
  old->addChild("1:2/3.4", 10);
  hub->addChild("2:345/100.1", 99)->markFlag('T', 99);
}

// The index answers every child lookup as the tree itself does.
void checkIndex(const tRouteIndex& index) {
  std::vector<tRouteIndex::tPlace> pending{index.rootPlace()};
  while (!pending.empty()) {
    const tRouteIndex::tPlace place = pending.back();
    pending.pop_back();
    for (std::int32_t i = 0; i < place.node->childCount(); ++i) {
      tRouteNode* child = place.node->child(i);
      FUZZ_CHECK(index.findChild(place, child->name) == place.node->findChild(child->name));
      pending.push_back(tRouteIndex::placeOf(place, *child));
    }
  }
}

bool hasMark(const tRouteNode& node, char letter) {
  for (std::int32_t i = 0; i < node.markCount(); ++i) {
    if (node.mark(i)->letter == letter) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tPatterns patterns;
  static const fuzz::tScratchDir scratch;
  static const std::string savePath = scratch.file("tree.dat");

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  tMsgHeader header;
  std::memcpy(header.bytes.data(), data, std::min(size, msgHeaderSize));
  const std::string_view text = size > msgHeaderSize ? input.substr(msgHeaderSize) : std::string_view();

  tAddress origin;
  originOfMessage(header, text, 2, origin);
  // The header's own number pair whenever no kludge changes them.
  if (text.find('\x01') == std::string_view::npos) {
    FUZZ_CHECK(origin.net == header.origNet() && origin.node == header.origNode() && origin.zone == 2 &&
               origin.point == 0);
  }
  FUZZ_CHECK(origin.zone != 0);

  tRoutePath path;
  extractRoutePath(text, origin, patterns.rules, path);
  // The addresses read off each line by hand are the ones a search with the
  // patterns finds, on every line the path reader reads.
  for (std::string_view rest = text.substr(0, text.find('\0')); !rest.empty();) {
    const std::size_t end = std::min(rest.find('\r'), rest.size());
    const std::string_view line = rest.substr(0, end);
    const std::string_view lineOn = rest;
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (line.size() > 1024) continue;
    FUZZ_CHECK(pointAddress(line) == addressByPattern(patterns.point, line));
    FUZZ_CHECK(nodeAddress(line) == addressByPattern(patterns.node, line));
    FUZZ_CHECK(domainAddress(line) == domainAddressByPattern(patterns.domain, line));
    bool isPoint = false;
    const std::string_view either = pointOrNodeAddress(line, isPoint);
    FUZZ_CHECK(either == (isPoint ? pointAddress(line) : nodeAddress(line)) && isPoint == !pointAddress(line).empty());
    // Read in place behind the bytes before the first digit or colon, the
    // line's end looked for on the way.
    const std::size_t from = std::min(line.find_first_of("0123456789:"), line.size());
    bool inPlaceIsPoint = !isPoint;
    std::size_t lineSize = 0;
    FUZZ_CHECK(pointOrNodeAddressOfLine(lineOn, from, inPlaceIsPoint, lineSize) == either &&
               inPlaceIsPoint == isPoint && lineSize == line.size());
  }
  FUZZ_CHECK(path.elements.size() <= static_cast<std::size_t>(maxPathLength));
  for (std::string_view element : path.elements) {
    FUZZ_CHECK(!element.empty() && element.size() <= maxPathAddressLength);
    FUZZ_CHECK(element.find('\0') == std::string_view::npos);
  }
  for (const tRoutePath::tHit& hit : path.hits) FUZZ_CHECK(hit.element < path.elements.size());

  tRouteNode root;
  buildTree(root);
  {
    tRouteIndex index(root);
    mergeRoutePath(path, index, kToday);
    applyFlagHits(path, index, kToday);
    checkIndex(index);
    for (const tRoutePath::tHit& hit : path.hits) {
      for (const tRouteNode* node : index.nodesNamed(path.hitName(hit))) FUZZ_CHECK(hasMark(*node, hit.letter));
    }
  }

  // The header's subject bytes choose the upkeep settings.
  const std::int32_t period = 1 + header.bytes[72] % 120;
  const std::int32_t shift = 2 + header.bytes[73] % 6;
  const bool showFlags = (header.bytes[74] & 1) != 0;
  expireRoutes(root, kToday, period);

  // Whatever the message did to the tree, it saves and reads back.
  std::string saved;
  FUZZ_CHECK(fuzz::savedBytes(root, savePath, saved));
  tRouteNode reread;
  FUZZ_CHECK(fuzz::loadBytes(reread, savePath, saved) == 0);

  prunePoints(root, patterns.prunePoint);
  platform::tFile out;
  FUZZ_CHECK(out.open("/dev/null", "wt"));
  printRouteTree(root, out, shift, showFlags);
  FUZZ_CHECK(out.close() == 0);
  return 0;
}
