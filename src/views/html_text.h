#pragma once
// Byte text from the network as HTML text. The result is ASCII: markup
// characters become entities, and bytes that are no printable ASCII are
// shown as in every view, as "\u00e9" for 0xE9.

#include <string>
#include <string_view>

// For attributes and plain text.
void appendHtmlText(std::string& out, std::string_view bytes);

// For names shown on the page: each escaped byte in a <span class="byte">,
// so that it stands out from a name that holds such text itself.
void appendHtmlName(std::string& out, std::string_view bytes);
