#pragma once
// The style and the script of the node's page, written into it so that the
// page is one file that needs nothing from elsewhere.

#include <string_view>

extern const std::string_view pageStyle;
// Unfolds the levels kept in the tree's data block, follows links to them,
// links the index's deeper places and filters the tree by the search box.
// The page works without it, but for those.
extern const std::string_view pageScript;
