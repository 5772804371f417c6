#pragma once
// The address of one Via line, by the address patterns of netmail_scan.h:
// zone:net/node (with or without a point) and a domain-style name.

#include <string_view>

#include "support/regexp.h"

// The longest match of the point pattern (zone:net/node.point), or of the
// node pattern (zone:net/node), at its first match position in line, or an
// empty text when there is none.
std::string_view pointAddress(std::string_view line);
std::string_view nodeAddress(std::string_view line);

// pointAddress(line) when it is not empty (isPoint then true), otherwise
// nodeAddress(line), in one pass over the line.
std::string_view pointOrNodeAddress(std::string_view line, bool& isPoint);

// The domain-style name from the first match of the domain pattern on, as
// far as its bytes can belong to a name; empty when there is none.
std::string_view domainAddress(std::string_view line);

// The same answers from a search of the whole line with the compiled
// pattern: slower, and kept to check the ones above against.
std::string_view addressByPattern(const tRegExp& pattern, std::string_view line);
std::string_view domainAddressByPattern(const tRegExp& pattern, std::string_view line);
