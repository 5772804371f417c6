#pragma once
// The node's page: one self-contained HTML file (no scripts, styles or
// fonts from elsewhere) with the route tree as a collapsible list, the flag
// letters and their patterns, the transit summary as a table and a
// histogram drawn as inline SVG, and the time it was made.

#include <string>
#include <string_view>

#include "netmail/transit_summary.h"
#include "routes/route_node.h"
#include "support/array.h"
#include "support/output_buffer.h"

struct tPageContent {
  const tRouteNode* root = nullptr;
  const tArray<tFlagRule>* flagRules = nullptr;
  std::string_view ownAddress;
  // None when no statistics log is configured.
  const tTransitSummary* transit = nullptr;
  std::string madeAt;  // "YYYY-MM-DD HH:MM:SS UTC"
};

void writeNodePage(const tPageContent& content, tOutputBuffer& out);

// Byte text from the network as HTML text: markup characters as entities,
// bytes beyond ASCII as the code point of the same value, control bytes as
// a visible \xNN. The result is ASCII.
void appendHtmlText(std::string& out, std::string_view bytes);
