// placeholder
#include "routes/route_upkeep.h"
int compareRouteNames(const void*, const void*) { return 0; }
void expireRoutes(tRouteNode&, std::int32_t, std::int32_t) {}
void prunePoints(tRouteNode&, const tRegExp&) {}
