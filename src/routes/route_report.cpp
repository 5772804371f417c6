// placeholder
#include "routes/route_report.h"
void printRouteTree(const tRouteNode&, platform::tFile&, std::int32_t, bool) {}
