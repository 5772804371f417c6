/*
 * Writes the whole page front to back in one pass, so the order of the calls is the order of the
 * sections. A single tPageTree built from the caller's tree view supplies the counts, lists, route
 * tree, index and data block, while fixed markup, the flag legend and the transit section are
 * appended around them. Text that comes from the content goes through the HTML escaping helpers;
 * only the program's own style, script and version are inserted as they are. The tree pointer must
 * be set, the rules are read only when the view shows flags, and the transit summary may be null.
 */
#include "views/html_page.h"

#include "views/html_text.h"
#include "views/page_assets.h"
#include "views/page_transit.h"
#include "views/page_tree.h"
#include "support/format.h"
#include "support/version.h"

namespace {

// An empty rule list gives a sentence in place of the list, so the heading never stands over an
// empty dl element.
void writeLegend(const tArray<tFlagRule>& rules, std::string& out) {
  out.append("<h2>Flags</h2>\n");
  if (rules.count() == 0) {
    out.append("<p>No FLAG rules are configured.</p>\n");
    return;
  }
  out.append("<dl class=\"legend\">\n");
  for (std::int32_t i = 0; i < rules.count(); ++i) {
    out.append("<dt>");
    // The letter is a single char with no terminator after it, so the view is given its length of
    // 1 explicitly.
    appendHtmlName(out, std::string_view(&rules[i]->letter, 1));
    out.append("</dt><dd>");
    appendHtmlName(out, rules[i]->patternText);
    out.append("</dd>\n");
  }
  out.append("</dl>\n");
}

}  // namespace

void writeNodePage(const tPageContent& content, tOutputBuffer& out) {
  const tPageTree tree(*content.tree, pageListedNodes);
  // This is the buffer's own string: direct appends here and the tree's writes through out must
  // land in one sequence, so neither may be moved past the other.
  std::string& text = out.text();
  text.append("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
              "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
              "<meta name=\"color-scheme\" content=\"light dark\">\n<title>Routes of ");
  // A title element holds plain text only, so the address is written here without the span
  // elements that the heading below can carry.
  appendHtmlText(text, content.ownAddress);
  text.append("</title>\n<style>").append(pageStyle).append("</style>\n</head>\n<body>\n<h1>Routes of ");
  appendHtmlName(text, content.ownAddress);
  text.append("</h1>\n<p class=\"made\">Made ");
  appendHtmlText(text, content.madeAt);
  text.append(formatText(" by Tarnwick %s.</p>\n", programVersion));
  // The flag beside the count tells a missing summary from one that holds 0 messages; both pass 0
  // as the number.
  tree.writeCounts(content.transit != nullptr ? content.transit->messages() : 0, content.transit != nullptr, out);
  tree.writeLists(out);
  // The search box starts hidden and the script reveals it, so a reader without scripts never sees
  // a box that does nothing.
  text.append("<h2 id=\"routes\">Route tree</h2>\n"
              "<p id=\"search-box\" hidden><label>Find a system: <input type=\"search\" "
              "placeholder=\"2:5020/\"></label> <output></output></p>\n");
  tree.writeTree(out);
  text.append("<h2 id=\"systems\">Index of systems</h2>\n");
  tree.writeIndex(out);
  if (content.tree->showFlags()) writeLegend(*content.flagRules, text);
  appendTransitSection(content.transit, text);
  // The data block must precede the script, which runs as soon as it is parsed and gives up if it
  // finds no element with the id tree-data.
  tree.writeData(out);
  text.append("<script>").append(pageScript).append("</script>\n</body>\n</html>\n");
}
