#include "routes/route_dot.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "support/calendar.h"
#include "support/format.h"
#include "support/text.h"

namespace {

struct tVertex {
  std::string label;    // the name as first met in the walk
  std::string letters;  // every flag letter seen on the system, first seen first
};

struct tEdge {
  std::size_t from;  // the system that handed the mail on
  std::size_t to;
  std::int32_t lastSeen;
  bool loop;
};

class tRouteMap {
 public:
  explicit tRouteMap(const tRouteLoops& loops) : loops_(loops) {}

  std::size_t vertexOf(const tRouteNode& node) {
    std::string key(node.name);
    for (char& c : key) c = foldAscii(c);
    auto [entry, added] = vertexIndex_.try_emplace(std::move(key), vertices_.size());
    if (added) vertices_.push_back({node.name, {}});
    tVertex& vertex = vertices_[entry->second];
    for (std::int32_t i = 0; i < node.markCount(); ++i) {
      char letter = node.mark(i)->letter;
      if (vertex.letters.find(letter) == std::string::npos) vertex.letters.push_back(letter);
    }
    return entry->second;
  }

  void addEdge(const tRouteNode& child, std::size_t from, std::size_t to) {
    auto [entry, added] = edgeIndex_.try_emplace(std::to_string(from) + ">" + std::to_string(to), edges_.size());
    bool loop = loops_.count(&child) != 0;
    if (added) {
      edges_.push_back({from, to, child.lastSeen, loop});
      return;
    }
    tEdge& edge = edges_[entry->second];
    if (child.lastSeen > edge.lastSeen) edge.lastSeen = child.lastSeen;
    edge.loop = edge.loop || loop;
  }

  const std::vector<tVertex>& vertices() const { return vertices_; }
  const std::vector<tEdge>& edges() const { return edges_; }

 private:
  const tRouteLoops& loops_;
  std::unordered_map<std::string, std::size_t> vertexIndex_;
  std::unordered_map<std::string, std::size_t> edgeIndex_;
  std::vector<tVertex> vertices_;
  std::vector<tEdge> edges_;
};

struct tDotFrame {
  const tRouteNode* node;
  std::size_t vertex;
  std::int32_t nextChild;
};

void collect(const tRouteNode& root, tRouteMap& map) {
  std::vector<tDotFrame> stack;
  stack.push_back({&root, map.vertexOf(root), 0});
  while (!stack.empty()) {
    tDotFrame& top = stack.back();
    if (top.nextChild >= top.node->childCount()) {
      stack.pop_back();
      continue;
    }
    const tRouteNode& child = *top.node->child(top.nextChild++);
    std::size_t parentVertex = top.vertex;
    std::size_t childVertex = map.vertexOf(child);
    map.addEdge(child, childVertex, parentVertex);
    stack.push_back({&child, childVertex, 0});
  }
}

// A label inside double quotes. Graphviz reads backslash escapes and HTML
// entities in labels, so both are escaped; bytes beyond printable ASCII
// become entities of the code point of the same value, control bytes a
// visible \xNN, and the output stays ASCII.
void appendDotLabel(std::string& out, std::string_view bytes) {
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '&') {
      out.append("&amp;");
    } else if (byte >= 0x80) {
      out.append(formatText("&#%u;", byte));
    } else if (byte < 0x20 || byte == 0x7F) {
      out.append(formatText("\\\\x%02X", byte));
    } else {
      out.push_back(c);
    }
  }
}

bool isStale(std::int32_t lastSeen, std::int32_t today, std::int32_t period) {
  // A day after today (a clock set back) counts as today, as the upkeep
  // takes it.
  std::int64_t age = std::int64_t{today} - lastSeen;
  return age > 0 && age > std::int64_t{period} / 2;
}

}  // namespace

void writeRouteDot(const tRouteNode& root, const tRouteLoops& loops, std::int32_t today, std::int32_t period,
                   tOutputBuffer& out) {
  tRouteMap map(loops);
  collect(root, map);
  std::string& text = out.text();
  text.append("digraph routes {\n  rankdir=LR;\n  node [shape=box];\n");
  for (std::size_t i = 0; i < map.vertices().size(); ++i) {
    const tVertex& vertex = map.vertices()[i];
    text.append(formatText("  n%zu [label=\"", i));
    appendDotLabel(text, vertex.label);
    if (!vertex.letters.empty()) {
      text.append("\\n[");
      appendDotLabel(text, vertex.letters);
      text.append("]");
    }
    text.append("\"");
    // This node: the vertex of the root, which the walk meets first.
    if (i == 0) text.append(", shape=doubleoctagon, style=filled, fillcolor=lightblue");
    text.append("];\n");
    out.spill();
  }
  for (const tEdge& edge : map.edges()) {
    const std::string seen = isoDateOfDayNumber(edge.lastSeen);
    text.append(formatText("  n%zu -> n%zu [label=\"%s\"", edge.from, edge.to, seen.c_str()));
    if (isStale(edge.lastSeen, today, period)) text.append(", style=dashed");
    if (edge.loop) text.append(", color=red, fontcolor=red, penwidth=2");
    text.append("];\n");
    out.spill();
  }
  text.append("}\n");
}
