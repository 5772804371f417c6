// placeholder
#include "app/config_lookup.h"
tPath& tPath::fileNameOf() { return *this; }
tPath& tPath::withExtension(const char*) { return *this; }
int findConfiguration(std::string_view, std::string_view, std::string&) { return 1; }
int searchPathList(std::string_view, std::string_view, std::string&) { return 1; }
