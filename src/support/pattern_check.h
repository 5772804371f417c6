#pragma once
// Checks on configured patterns before they are compiled.

#include <string_view>

// The reason given for a pattern refused by holdsBackReference.
inline constexpr const char* backReferenceRefusal = "back-references (\\1 to \\9) are not allowed";

// Whether an egrep pattern holds a back-reference "\1" to "\9" outside a
// bracket expression. Matching one is exponential in the worst case, so a
// crafted Via line could hold a run for hours; a Via line pattern has no
// use for them.
bool holdsBackReference(std::string_view pattern);
