// placeholder
#include "netmail/via_path.h"
void extractRoutePath(std::string_view, tAddress&, const tRegExp&, const tRegExp&, const tRegExp&,
                      const tArray<tFlagRule>&, tArray<char>&, tArray<tFlagHit>&) {}
void mergeRoutePath(const tArray<char>&, tRouteIndex&, std::int32_t) {}
void applyFlagHits(const tArray<tFlagHit>&, tRouteIndex&, std::int32_t) {}
