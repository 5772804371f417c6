/*
 * Escapes bytes for HTML in a single pass over the input, appending to the caller's string; both
 * public functions share one loop and differ only in whether escaped bytes are wrapped in a span.
 */
#include "views/html_text.h"

#include <algorithm>
#include <utility>

#include "support/shown_bytes.h"

namespace {

void appendHtml(std::string& out, std::string_view bytes, bool markEscapes) {
  // The apostrophe uses a numeric reference, which XML accepts as well as HTML, so the text can
  // also stand inside the SVG drawing.
  static constexpr std::pair<char, std::string_view> markup[] = {
      {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&#39;"}};
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    auto entity =
        std::find_if(std::begin(markup), std::end(markup), [c](const auto& entry) { return entry.first == c; });
    // Each input byte is looked at once and the output is never read again, so the ampersand of an
    // entity just written is not escaped a second time: "<b" gives "&lt;b".
    if (entity != std::end(markup)) {
      out.append(entity->second);
    } else if (isShownEscaped(byte)) {
      // The span is optional because inside an attribute or a title its tags would be shown as
      // text or break the markup.
      if (markEscapes) out.append("<span class=\"byte\">");
      appendEscapedByte(out, byte);
      if (markEscapes) out.append("</span>");
    } else {
      out.push_back(c);
    }
  }
}

}  // namespace

void appendHtmlText(std::string& out, std::string_view bytes) { appendHtml(out, bytes, false); }

void appendHtmlName(std::string& out, std::string_view bytes) { appendHtml(out, bytes, true); }
