/*
 * Flattens the route tree into an array of places in preorder and writes the page's parts from it:
 * counts, lists of loops and stale routes, nested lists, data block and sorted index. The
 * constructor computes what the places hold; the write methods are const and read the result. A
 * place's index is its identity throughout, as id in the lists, target of links and position in
 * the data block, so places_ must keep its order. Because a subtree is the run from a place up to
 * its end, the walks need no recursion.
 */
#include "views/page_tree.h"

#include <algorithm>
#include <unordered_map>

#include "views/html_text.h"
#include "routes/route_upkeep.h"
#include "support/calendar.h"
#include "support/format.h"
#include "support/shown_bytes.h"
#include "support/text.h"

namespace {

// The lists at the top name this many entries; the tree marks them all.
constexpr std::size_t listedLoops = 500;
constexpr std::size_t listedStale = 200;
// A loop's route is shown up to this many hops.
constexpr int shownHops = 8;

std::string plural(std::int64_t count, const char* one, const char* many) {
  return formatText("%lld %s", static_cast<long long>(count), count == 1 ? one : many);
}

// A name or letter in the data block: as in a JSON string, and "<" too, so
// that no "</script" can end the block.
void appendDataText(std::string& out, std::string_view bytes) {
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out.append("\\\\");
    } else if (isShownEscaped(byte) || c == '<') {
      appendEscapedByte(out, byte);
    } else {
      out.push_back(c);
    }
  }
}

// Gathers the title and the letters in one pass, so both list the marks in the same order. Nothing
// is written, not even empty brackets, when the view hides flags or the node has none.
void appendFlags(std::string& out, const tTreeView& view, const tRouteNode& node) {
  if (!view.showFlags() || node.markCount() == 0) return;
  std::string title;
  std::string letters;
  for (std::int32_t i = 0; i < node.markCount(); ++i) {
    const tFlagMark& mark = *node.mark(i);
    if (i > 0) title.append(", ");
    title.push_back(mark.letter);
    title.append(" ").append(isoDateOfDayNumber(mark.lastSeen));
    if (view.isExpired(mark)) title.append(" (expired)");
    letters.push_back(mark.letter);
  }
  out.append(" <span class=\"flags\" title=\"");
  appendHtmlText(out, title);
  out.append("\">[");
  appendHtmlName(out, letters);
  out.append("]</span>");
}

// The number of systems below each place, each counted once however often
// it recurs: a subtree is a run of places in preorder, and the systems of
// a run are counted by keeping, while the places are walked in order, a
// mark on the last place of each system seen so far (a Fenwick tree sums
// the marks of a run).
void countSystemsBelow(std::vector<tPagePlace>& places, std::int32_t systemCount) {
  const std::size_t count = places.size();
  // The places whose subtree ends at each place, as lists threaded through
  // one array.
  std::vector<std::int32_t> endingAt(count, -1);
  // endingAt holds the head of each list and nextEnding the link to the next entry, with -1 as the
  // end. If the subtrees of places 0 and 2 both end at place 4, endingAt[4] is 2, nextEnding[2] is
  // 0 and nextEnding[0] is -1.
  std::vector<std::int32_t> nextEnding(count, -1);
  for (std::size_t i = 0; i < count; ++i) {
    places[i].systemsBelow = 0;
    auto last = static_cast<std::size_t>(places[i].end - 1);
    if (last == i) continue;
    nextEnding[i] = endingAt[last];
    endingAt[last] = static_cast<std::int32_t>(i);
  }
  std::vector<std::int32_t> marks(count + 1, 0);
  auto add = [&marks](std::size_t at, std::int32_t value) {
    // The tree counts from 1, hence at + 1 and the extra element. i & (~i + 1) is the lowest set
    // bit of i: with 8 slots, adding at slot 6 touches 6 and 8, while a sum up to slot 6 reads 6
    // and 4.
    for (std::size_t i = at + 1; i < marks.size(); i += i & (~i + 1)) marks[i] += value;
  };
  auto marksUpTo = [&marks](std::size_t at) {  // places 0 to at
    std::int32_t sum = 0;
    for (std::size_t i = at + 1; i > 0; i -= i & (~i + 1)) sum += marks[i];
    return sum;
  };
  std::vector<std::int32_t> lastPlaceOf(static_cast<std::size_t>(systemCount), -1);
  for (std::size_t at = 0; at < count; ++at) {
    std::int32_t& last = lastPlaceOf[static_cast<std::size_t>(places[at].system)];
    // The system's mark moves here from its previous place, so a system met several times still
    // has one mark, on its latest place.
    if (last >= 0) add(static_cast<std::size_t>(last), -1);
    add(at, 1);
    last = static_cast<std::int32_t>(at);
    const std::int32_t upToHere = marksUpTo(at);
    for (std::int32_t i = endingAt[at]; i >= 0; i = nextEnding[static_cast<std::size_t>(i)]) {
      // Counts the marks after place i up to the end of its subtree. For a root A with children B,
      // C and B, the mark of B has moved from 1 to 3: 3 marks up to place 3, less 1 up to place 0,
      // gives 2 systems. A place's own system counts too if it recurs below it.
      places[static_cast<std::size_t>(i)].systemsBelow = upToHere - marksUpTo(static_cast<std::size_t>(i));
    }
  }
}

}  // namespace

// The passes build on each other: the walk fixes parent, depth and end, then systems are numbered
// and counted, loops summed and the HTML depth chosen. The view is kept by reference and the
// places point to its nodes, so both must outlive this object.
tPageTree::tPageTree(const tTreeView& view, std::int32_t htmlBudget) : view_(view) {
  struct tFrame {
    std::int32_t place;
    std::int32_t nextChild;
  };
  places_.push_back({&view.root(), -1, 0, 0, 0, 0, 0});
  std::vector<tFrame> stack{{0, 0}};
  while (!stack.empty()) {
    // A reference into the stack: the push_back that ends the loop body can move the frames, so
    // top must not be used after it.
    tFrame& top = stack.back();
    const tRouteNode& node = *places_[static_cast<std::size_t>(top.place)].node;
    if (top.nextChild >= node.childCount()) {
      // With its children done, the places added since this one are exactly its subtree, so the
      // current size is one past its last place.
      places_[static_cast<std::size_t>(top.place)].end = static_cast<std::int32_t>(places_.size());
      stack.pop_back();
      continue;
    }
    const tRouteNode* child = node.child(top.nextChild++);
    std::int32_t depth = places_[static_cast<std::size_t>(top.place)].depth + 1;
    places_.push_back({child, top.place, depth, 0, 0, 0, 0});
    stack.push_back({static_cast<std::int32_t>(places_.size() - 1), 0});
  }
  std::unordered_map<std::string, std::int32_t> systems;
  for (tPagePlace& place : places_) {
    // The count is offered as the number: a new name takes it, a known one returns its own lower
    // number. The count grows only in the first case, so the numbers run from 0 without gaps and
    // can index arrays.
    place.system = systems.try_emplace(foldedText(place.node->name), systemCount_).first->second;
    if (place.system == systemCount_) ++systemCount_;
  }
  countSystemsBelow(places_, systemCount_);
  std::vector<std::int32_t> perDepth;
  // Backwards, so that each place has received the loops of its whole subtree before it passes its
  // sum to its parent. The loop ends at 1, as the root has no parent.
  for (std::size_t i = places_.size(); i-- > 1;) {
    tPagePlace& place = places_[i];
    places_[static_cast<std::size_t>(place.parent)].loopsBelow += place.loopsBelow + (view.isLoop(*place.node) ? 1 : 0);
  }
  for (const tPagePlace& place : places_) {
    if (perDepth.size() <= static_cast<std::size_t>(place.depth)) perDepth.resize(static_cast<std::size_t>(place.depth) + 1);
    ++perDepth[static_cast<std::size_t>(place.depth)];
  }
  // The root and the first level count without asking the budget. Later levels go in whole or not
  // at all: with levels of 1, 10, 50 and 400 places and a budget of 100, 61 fit and 461 would not,
  // so htmlDepth_ becomes 2.
  std::int64_t written = perDepth[0] + (perDepth.size() > 1 ? perDepth[1] : 0);
  while (static_cast<std::size_t>(htmlDepth_) + 1 < perDepth.size() &&
         written + perDepth[static_cast<std::size_t>(htmlDepth_) + 1] <= htmlBudget) {
    ++htmlDepth_;
    written += perDepth[static_cast<std::size_t>(htmlDepth_)];
  }
}

std::vector<std::int32_t> tPageTree::staleStarts() const {
  std::vector<std::int32_t> starts;
  // Starts at 1 because the root has no parent to compare with, so it is never listed here.
  for (std::size_t i = 1; i < places_.size(); ++i) {
    const tPagePlace& place = places_[i];
    if (view_.isStale(*place.node) && !view_.isStale(*places_[static_cast<std::size_t>(place.parent)].node)) {
      starts.push_back(static_cast<std::int32_t>(i));
    }
  }
  // The longest unseen first.
  std::stable_sort(starts.begin(), starts.end(), [this](std::int32_t a, std::int32_t b) {
    return places_[static_cast<std::size_t>(a)].node->lastSeen < places_[static_cast<std::size_t>(b)].node->lastSeen;
  });
  return starts;
}

std::vector<std::int32_t> tPageTree::loopPlaces() const {
  std::vector<std::int32_t> loops;
  for (std::size_t i = 0; i < places_.size(); ++i) {
    if (view_.isLoop(*places_[i].node)) loops.push_back(static_cast<std::int32_t>(i));
  }
  return loops;
}

void tPageTree::appendLabel(std::string& out, std::int32_t index) const {
  const tRouteNode& node = *places_[static_cast<std::size_t>(index)].node;
  const bool loop = view_.isLoop(node);
  const bool expired = view_.isExpired(node);
  out.append("<span class=\"name");
  if (view_.isRoot(node)) out.append(" self");
  if (loop) out.append(" loop");
  if (view_.isStale(node)) out.append(" stale");
  if (expired) out.append(" expired");
  out.append("\">");
  appendHtmlName(out, node.name.empty() ? std::string_view("(no name)") : std::string_view(node.name));
  out.append("</span> <span class=\"seen\">");
  if (view_.isRoot(node)) out.append("this system, database started ");
  out.append(isoDateOfDayNumber(node.lastSeen)).append("</span>");
  appendFlags(out, view_, node);
  if (loop) out.append(" <span class=\"mark loopmark\">loop</span>");
  if (expired) out.append(" <span class=\"mark expiredmark\">expired</span>");
}

void tPageTree::appendLink(std::string& out, std::int32_t index) const {
  const tRouteNode& node = *places_[static_cast<std::size_t>(index)].node;
  // The fragment is the id that writeTree gives the same index. Below htmlDepth_ no such element
  // is written, and the link relies on the page's script to unfold it.
  out.append(formatText("<a href=\"#n%d\">", index));
  appendHtmlName(out, node.name.empty() ? std::string_view("(no name)") : std::string_view(node.name));
  out.append("</a>");
}

void tPageTree::writeCounts(std::uint64_t loggedMessages, bool logsRead, tOutputBuffer& out) const {
  std::int64_t expired = 0;
  for (const tPagePlace& place : places_) {
    if (view_.isExpired(*place.node)) ++expired;
  }
  std::string& text = out.text();
  text.append("<ul class=\"counts\">\n");
  text.append("<li>").append(plural(systemCount_, "system", "systems")).append("</li>\n");
  // The root is a place but no route, so it is left out here, though its system is counted above.
  text.append("<li>").append(plural(static_cast<std::int64_t>(places_.size()) - 1, "route", "routes")).append("</li>\n");
  const std::int64_t loops = static_cast<std::int64_t>(loopPlaces().size());
  text.append("<li><a href=\"#loops\">").append(plural(loops, "loop", "loops")).append("</a></li>\n");
  const std::int64_t stale = static_cast<std::int64_t>(staleStarts().size());
  text.append("<li><a href=\"#stale\">").append(plural(stale, "stale route", "stale routes")).append("</a></li>\n");
  if (view_.marksExpired()) {
    text.append("<li>").append(plural(expired, "expired entry", "expired entries")).append(" (shown with --all)</li>\n");
  }
  text.append("<li>");
  if (logsRead) {
    text.append("<a href=\"#transit\">")
        .append(plural(static_cast<std::int64_t>(loggedMessages), "message", "messages"))
        .append(" in the logs</a>");
  } else {
    text.append("no statistics log");
  }
  text.append("</li>\n</ul>\n");
}

void tPageTree::writeLists(tOutputBuffer& out) const {
  std::string& text = out.text();
  const std::vector<std::int32_t> loops = loopPlaces();
  text.append("<h2 id=\"loops\">Loops</h2>\n");
  if (loops.empty()) text.append("<p>No system occurs twice on one route.</p>\n");
  if (!loops.empty()) text.append("<ol class=\"places\">\n");
  for (std::size_t i = 0; i < loops.size() && i < listedLoops; ++i) {
    std::int32_t place = loops[i];
    text.append("<li>");
    appendLink(text, place);
    // The route from the system's earlier place to its repetition, nearest
    // hop first, as mail went.
    const std::string folded = foldedText(places_[static_cast<std::size_t>(place)].node->name);
    text.append(" <span class=\"route\">");
    std::int32_t hop = places_[static_cast<std::size_t>(place)].parent;
    // Climbs towards the root until a name folds to the same text as the repeated one, which is
    // still written: for A below B below A this gives B, then A. After eight names an ellipsis
    // ends the route, and a parent of -1 ends it at the root.
    for (int hops = 0; hop >= 0; ++hops) {
      const tRouteNode& node = *places_[static_cast<std::size_t>(hop)].node;
      text.append(" \xE2\x86\x92 ");
      if (hops == shownHops) {
        text.append("\xE2\x80\xA6");
        break;
      }
      appendHtmlName(text, node.name);
      if (foldedText(node.name) == folded) break;
      hop = places_[static_cast<std::size_t>(hop)].parent;
    }
    text.append("</span></li>\n");
    out.spill();
  }
  if (!loops.empty()) text.append("</ol>\n");
  if (loops.size() > listedLoops) {
    text.append(formatText("<p>%zu more loops are marked in the tree.</p>\n", loops.size() - listedLoops));
  }

  const std::vector<std::int32_t> stale = staleStarts();
  text.append("<h2 id=\"stale\">Stale routes</h2>\n");
  text.append(formatText("<p>Not seen for more than %d days, half of PERIOD", view_.period() / 2));
  text.append(stale.empty() ? ": none.</p>\n" : "; each with the systems behind it, the longest unseen first.</p>\n");
  if (!stale.empty()) text.append("<ol class=\"places\">\n");
  for (std::size_t i = 0; i < stale.size() && i < listedStale; ++i) {
    const tPagePlace& place = places_[static_cast<std::size_t>(stale[i])];
    text.append("<li>");
    appendLink(text, stale[i]);
    text.append(" <span class=\"seen\">").append(isoDateOfDayNumber(place.node->lastSeen)).append("</span>");
    if (place.systemsBelow > 0) {
      text.append(" <span class=\"below\">").append(plural(place.systemsBelow, "system", "systems"));
      text.append(" behind it</span>");
    }
    text.append("</li>\n");
    out.spill();
  }
  if (!stale.empty()) text.append("</ol>\n");
  if (stale.size() > listedStale) {
    text.append(formatText("<p>%zu more stale routes are marked in the tree.</p>\n", stale.size() - listedStale));
  }
}

void tPageTree::writeTree(tOutputBuffer& out) const {
  std::string& text = out.text();
  text.append("<ul class=\"tree\" id=\"tree\">\n");
  std::vector<std::int32_t> open;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(places_.size());) {
    // Closes the lists whose subtree ended before place i, innermost first; several can end at
    // once when the preorder jumps up more than one level.
    while (!open.empty() && places_[static_cast<std::size_t>(open.back())].end <= i) {
      text.append("</ul></details></li>\n");
      open.pop_back();
    }
    const tPagePlace& place = places_[static_cast<std::size_t>(i)];
    text.append(formatText("<li id=\"n%d\">", i));
    if (place.end == i + 1) {
      text.append("<span class=\"leaf\">");
      appendLabel(text, i);
      text.append("</span></li>\n");
      ++i;
      continue;
    }
    // Equality is enough: deeper places are never reached, since their ancestor at this depth
    // skips its whole subtree. Leaves were dealt with above, so this place does have children for
    // the script.
    const bool deepBelow = place.depth == htmlDepth_;
    text.append(i == 0 ? "<details open" : "<details");
    // Its children are written by the script, from the data.
    if (deepBelow) text.append(formatText(" data-at=\"%d\"", i));
    text.append("><summary>");
    appendLabel(text, i);
    text.append(" <span class=\"below\">").append(plural(place.systemsBelow, "system", "systems"));
    if (place.loopsBelow > 0) text.append(", ").append(plural(place.loopsBelow, "loop", "loops"));
    text.append("</span></summary><ul>");
    if (deepBelow) {
      text.append("</ul></details></li>\n");
      i = place.end;
    } else {
      text.append("\n");
      open.push_back(i);
      ++i;
    }
    out.spill();
  }
  // Unless the root is a leaf, its list is still open here: its end is the number of places, which
  // i does not reach inside the loop.
  for (std::size_t i = 0; i < open.size(); ++i) text.append("</ul></details></li>\n");
  text.append("</ul>\n");
}

// Writes one line per place in the order of places_, so a line's position gives its id and needs
// no field.
void tPageTree::writeData(tOutputBuffer& out) const {
  std::string& text = out.text();
  // The script counts days from 1970-01-01, as its Date does.
  text.append(formatText("<script type=\"text/plain\" id=\"tree-data\" data-today=\"%d\" data-period=\"%d\" "
                         "data-all=\"%d\">\n",
                         view_.today() - dayNumberOf1970, view_.period(), view_.marksExpired() ? 1 : 0));
  for (const tPagePlace& place : places_) {
    const tRouteNode& node = *place.node;
    text.append(std::to_string(place.depth)).push_back('\t');
    text.append(std::to_string(std::int64_t{view_.today()} - node.lastSeen)).push_back('\t');
    // One digit from 0 to 3: a place that is both a loop and expired gives 3.
    text.push_back(static_cast<char>('0' + (view_.isLoop(node) ? 1 : 0) + (view_.isExpired(node) ? 2 : 0)));
    text.push_back('\t');
    text.append(std::to_string(place.systemsBelow)).push_back('\t');
    if (view_.showFlags()) {
      for (std::int32_t i = 0; i < node.markCount(); ++i) {
        const tFlagMark& mark = *node.mark(i);
        // A comma or digit as letter is written escaped, so each mark
        // reads as one character, its age and a comma.
        auto letter = static_cast<unsigned char>(mark.letter);
        // Unescaped, the letter 1 with an age of 5 days would read as 15, and a comma as letter
        // would look like the end of a mark.
        if (mark.letter == ',' || isAsciiDigit(mark.letter)) {
          appendEscapedByte(text, letter);
        } else {
          appendDataText(text, std::string_view(&mark.letter, 1));
        }
        text.append(std::to_string(std::int64_t{view_.today()} - mark.lastSeen)).push_back(',');
      }
    }
    // Written even when flags are hidden or absent, so that the name is the sixth field on every
    // line.
    text.push_back('\t');
    appendDataText(text, node.name);
    text.push_back('\n');
    out.spill();
  }
  text.append("</script>\n");
}

void tPageTree::writeIndex(tOutputBuffer& out) const {
  std::vector<std::vector<std::int32_t>> placesOf(static_cast<std::size_t>(systemCount_));
  // Filled in preorder, so each list ascends and starts with the system's first place. Every
  // number below systemCount_ was given to some place, so no list is empty and list[0] exists.
  for (std::size_t i = 0; i < places_.size(); ++i) {
    placesOf[static_cast<std::size_t>(places_[i].system)].push_back(static_cast<std::int32_t>(i));
  }
  std::vector<const tRouteNode*> firstNodes;
  for (const auto& list : placesOf) firstNodes.push_back(places_[static_cast<std::size_t>(list[0])].node);
  std::vector<std::size_t> order(placesOf.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&firstNodes](std::size_t a, std::size_t b) {
    // Positions are sorted, not the lists, so placesOf stays indexed by system number. The
    // comparison takes addresses of elements of firstNodes, which must be complete before the
    // sort.
    return compareRouteNames(&firstNodes[a], &firstNodes[b]) < 0;
  });
  std::string& text = out.text();
  text.append(formatText("<details id=\"index\"><summary>%s, sorted; each linked to every place it occurs</summary>\n"
                         "<ul class=\"index\">\n",
                         plural(static_cast<std::int64_t>(order.size()), "system", "systems").c_str()));
  for (std::size_t system : order) {
    const std::vector<std::int32_t>& list = placesOf[system];
    text.append("<li>");
    appendLink(text, list[0]);
    // Places in the lists are linked here; deeper ones exist only once the
    // script has unfolded them, so the script links them.
    std::string deep;
    for (std::size_t i = 1; i < list.size(); ++i) {
      if (places_[static_cast<std::size_t>(list[i])].depth <= htmlDepth_) {
        // The link text is the occurrence's rank in preorder; the name itself links the first, so
        // the numbers begin at 2.
        text.append(formatText(" <a href=\"#n%d\">%zu</a>", list[i], i + 1));
      } else {
        if (!deep.empty()) deep.push_back(' ');
        deep.append(std::to_string(list[i]));
      }
    }
    if (!deep.empty()) {
      // One space separates the numbers, so 41 97 120 holds 2 spaces and gives +3 deeper.
      std::size_t count = static_cast<std::size_t>(std::count(deep.begin(), deep.end(), ' ') + 1);
      text.append(formatText(" <span class=\"deep\" data-places=\"%s\">+%zu deeper</span>", deep.c_str(), count));
    }
    text.append("</li>\n");
    out.spill();
  }
  text.append("</ul></details>\n");
}
