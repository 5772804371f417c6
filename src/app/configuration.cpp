// placeholder
#include "app/configuration.h"
int readConfiguration() { return 1; }
std::int32_t parseWholeNumber(std::string_view) { return 0; }
