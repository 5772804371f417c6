// placeholder
#include "netmail/time_stamps.h"
std::string viaTimeStamp() { return {}; }
std::int32_t parseMsgDate(std::string_view) { return -1; }
std::string formatTransitLine(std::string_view, std::string_view, std::uint32_t) { return {}; }
void logTransit(const std::string&, std::string_view, tAddress&) {}
