// placeholder until the database file lands
#include "routes/route_db.h"
int loadRouteTree(tRouteNode&, platform::tFile&) { return 1; }
int saveRouteTree(const tRouteNode&, platform::tFile&) { return 1; }
int loadOrCreateDatabase(const std::string&, tRouteNode&, std::string_view, std::int32_t) { return 1; }
int saveDatabase(const std::string&, const tRouteNode&) { return 1; }
