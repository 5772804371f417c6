#include "views/route_dot.h"

#include <climits>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/address.h"
#include "support/calendar.h"
#include "support/format.h"
#include "support/shown_bytes.h"
#include "support/text.h"

namespace {

struct tVertex {
  std::string label;    // the name as first met in the walk
  std::string letters;  // every flag letter seen on the system, first seen first
  std::string cluster;  // "zone:net", empty for names without a zone
};

struct tEdge {
  std::size_t from;  // the system that handed the mail on
  std::size_t to;
  std::int32_t lastSeen;
  bool loop;
  bool expired;  // every route of this relation is past PERIOD
};

class tRouteMap {
 public:
  explicit tRouteMap(const tTreeView& view) : view_(view) {}

  std::size_t vertexOf(const tRouteNode& node) {
    auto [entry, added] = vertexIndex_.try_emplace(foldedText(node.name), vertices_.size());
    if (added) {
      tAddress address(node.name);
      std::string cluster = address.zone != 0 ? formatText("%u:%u", address.zone, address.net) : std::string();
      vertices_.push_back({node.name, {}, std::move(cluster)});
    }
    tVertex& vertex = vertices_[entry->second];
    if (view_.showFlags()) {
      for (std::int32_t i = 0; i < node.markCount(); ++i) {
        char letter = node.mark(i)->letter;
        if (vertex.letters.find(letter) == std::string::npos) vertex.letters.push_back(letter);
      }
    }
    return entry->second;
  }

  void addEdge(const tRouteNode& child, std::size_t from, std::size_t to) {
    auto [entry, added] = edgeIndex_.try_emplace(std::to_string(from) + ">" + std::to_string(to), edges_.size());
    bool loop = view_.isLoop(child);
    bool expired = view_.isExpired(child);
    if (added) {
      edges_.push_back({from, to, child.lastSeen, loop, expired});
      return;
    }
    tEdge& edge = edges_[entry->second];
    if (child.lastSeen > edge.lastSeen) edge.lastSeen = child.lastSeen;
    edge.loop = edge.loop || loop;
    edge.expired = edge.expired && expired;
  }

  std::optional<std::size_t> findVertex(std::string_view name) const {
    auto entry = vertexIndex_.find(foldedText(name));
    if (entry == vertexIndex_.end()) return std::nullopt;
    return entry->second;
  }
  const std::vector<tVertex>& vertices() const { return vertices_; }
  const std::vector<tEdge>& edges() const { return edges_; }

 private:
  const tTreeView& view_;
  std::unordered_map<std::string, std::size_t> vertexIndex_;
  std::unordered_map<std::string, std::size_t> edgeIndex_;
  std::vector<tVertex> vertices_;
  std::vector<tEdge> edges_;
};

// The places the drawing starts from: the root, or every node of the
// subtree's system, found without recursion.
std::vector<const tRouteNode*> startingPlaces(const tTreeView& view, const tDotSelection& selection) {
  if (!selection.subtree) return {&view.root()};
  std::vector<const tRouteNode*> places;
  std::vector<const tRouteNode*> pending{&view.root()};
  while (!pending.empty()) {
    const tRouteNode* node = pending.back();
    pending.pop_back();
    if (equalsIgnoringCase(node->name, *selection.subtree)) places.push_back(node);
    for (std::int32_t i = node->childCount(); i > 0; --i) pending.push_back(node->child(i - 1));
  }
  return places;
}

struct tDotFrame {
  const tRouteNode* node;
  std::size_t vertex;
  std::int32_t depth;
  std::int32_t nextChild;
};

bool selected(const tTreeView& view, const tDotSelection& selection, const tRouteNode& child, std::int32_t depth) {
  if (selection.depth && depth > *selection.depth) return false;
  return !selection.sinceDays || routeAge(child.lastSeen, view.today()) <= *selection.sinceDays;
}

// The levels the walk may still go below each node it has gone below, the
// most it was given there (all of them without --depth). A place of the
// subtree's system inside another one (a loop, or a database made so) is
// met again as a start: walking it again with no more levels to go adds
// nothing, and would make the drawing cost as many walks of a branch as it
// has such places inside one another.
using tLevelsWalked = std::unordered_map<const tRouteNode*, std::int32_t>;

// Whether node is to be walked below with levelsLeft levels to go, noted
// when it is. A walk from one start alone meets each node once and notes
// nothing (walked is null).
bool walkAgain(tLevelsWalked* walked, const tRouteNode& node, std::int32_t levelsLeft) {
  if (walked == nullptr) return true;
  auto [entry, added] = walked->try_emplace(&node, levelsLeft);
  if (added) return true;
  if (entry->second >= levelsLeft) return false;
  entry->second = levelsLeft;
  return true;
}

void collect(const tTreeView& view, const tDotSelection& selection, const tRouteNode& start, tRouteMap& map,
             tLevelsWalked* walked) {
  const std::int32_t levels = selection.depth.value_or(INT32_MAX);
  const std::size_t startVertex = map.vertexOf(start);
  if (!walkAgain(walked, start, levels)) return;
  std::vector<tDotFrame> stack;
  stack.push_back({&start, startVertex, 0, 0});
  while (!stack.empty()) {
    tDotFrame& top = stack.back();
    if (top.nextChild >= top.node->childCount()) {
      stack.pop_back();
      continue;
    }
    const tRouteNode& child = *top.node->child(top.nextChild++);
    std::int32_t depth = top.depth + 1;
    if (!selected(view, selection, child, depth)) continue;
    std::size_t parentVertex = top.vertex;
    std::size_t childVertex = map.vertexOf(child);
    map.addEdge(child, childVertex, parentVertex);
    const std::int32_t levelsLeft = selection.depth ? levels - depth : levels;
    if (walkAgain(walked, child, levelsLeft)) stack.push_back({&child, childVertex, depth, 0});
  }
}

// A label inside double quotes. Graphviz reads backslash escapes and HTML
// entities in labels, so both are escaped; bytes that are no printable
// ASCII are shown as in every view (\u00e9, its backslash doubled here),
// and the output stays ASCII.
void appendDotLabel(std::string& out, std::string_view bytes) {
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '&') {
      out.append("&amp;");
    } else if (isShownEscaped(byte)) {
      out.push_back('\\');
      appendEscapedByte(out, byte);
    } else {
      out.push_back(c);
    }
  }
}

void appendVertex(std::string& out, std::size_t index, const tVertex& vertex, const char* style) {
  out.append(formatText("n%zu [label=\"", index));
  appendDotLabel(out, vertex.label);
  if (!vertex.letters.empty()) {
    out.append("\\n[");
    appendDotLabel(out, vertex.letters);
    out.append("]");
  }
  out.append("\"").append(style).append("];\n");
}

// Vertices grouped by zone:net, each cluster in the order its first system
// was met.
void appendVertices(const tRouteMap& map, std::optional<std::size_t> thisSystem,
                    std::optional<std::size_t> subtreeSystem, tOutputBuffer& out) {
  std::vector<std::string> clusterNames;
  std::unordered_map<std::string, std::vector<std::size_t>> members;
  std::vector<std::size_t> unclustered;
  for (std::size_t i = 0; i < map.vertices().size(); ++i) {
    const std::string& cluster = map.vertices()[i].cluster;
    if (cluster.empty()) {
      unclustered.push_back(i);
      continue;
    }
    auto [entry, added] = members.try_emplace(cluster);
    if (added) clusterNames.push_back(cluster);
    entry->second.push_back(i);
  }
  auto styleOf = [&](std::size_t i) {
    if (i == thisSystem) return ", shape=doubleoctagon, style=filled, fillcolor=lightblue";
    if (i == subtreeSystem) return ", style=\"filled,bold\", fillcolor=lightyellow";
    return "";
  };
  std::string& text = out.text();
  for (std::size_t c = 0; c < clusterNames.size(); ++c) {
    text.append(formatText("  subgraph cluster%zu {\n    label=\"%s\";\n    style=rounded;\n    color=grey;\n", c,
                           clusterNames[c].c_str()));
    for (std::size_t i : members[clusterNames[c]]) {
      text.append("    ");
      appendVertex(text, i, map.vertices()[i], styleOf(i));
      out.spill();
    }
    text.append("  }\n");
  }
  for (std::size_t i : unclustered) {
    text.append("  ");
    appendVertex(text, i, map.vertices()[i], styleOf(i));
    out.spill();
  }
}

}  // namespace

bool writeRouteDot(const tTreeView& view, const tDotSelection& selection, tOutputBuffer& out) {
  const std::vector<const tRouteNode*> places = startingPlaces(view, selection);
  if (places.empty()) return false;
  tRouteMap map(view);
  tLevelsWalked walked;
  for (const tRouteNode* place : places) collect(view, selection, *place, map, places.size() > 1 ? &walked : nullptr);
  std::string& text = out.text();
  text.append("digraph routes {\n  rankdir=LR;\n  node [shape=box];\n");
  std::optional<std::size_t> subtreeSystem;
  if (selection.subtree) subtreeSystem = map.findVertex(*selection.subtree);
  appendVertices(map, map.findVertex(view.root().name), subtreeSystem, out);
  const bool labelled = map.edges().size() <= maxLabelledEdges;
  for (const tEdge& edge : map.edges()) {
    const std::string seen = isoDateOfDayNumber(edge.lastSeen);
    text.append(formatText("  n%zu -> n%zu [%s=\"%s\"", edge.from, edge.to, labelled ? "label" : "tooltip",
                           seen.c_str()));
    if (edge.expired) {
      text.append(", style=dotted, color=grey");
    } else if (routeAge(edge.lastSeen, view.today()) > std::int64_t{view.period()} / 2) {
      text.append(", style=dashed");
    }
    if (edge.loop) text.append(", color=red, fontcolor=red, penwidth=2");
    text.append("];\n");
    out.spill();
  }
  text.append("}\n");
  return true;
}
