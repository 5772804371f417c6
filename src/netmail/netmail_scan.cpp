// placeholder
#include "netmail/netmail_scan.h"
std::string ownViaLine(std::string_view, std::string_view, std::string_view) { return {}; }
void scanNetmail(const tScanPatterns&, const tScanSettings&, tRouteIndex&) {}
