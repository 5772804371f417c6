#pragma once
// JSON string literals of byte texts from the network. Every byte that is
// not printable ASCII is written as \u00XX (the byte taken as the code point
// of the same value), so the output is plain ASCII and always valid UTF-8
// JSON whatever the bytes were, and each byte can be recovered.

#include <string>
#include <string_view>

void appendJsonString(std::string& out, std::string_view bytes);
