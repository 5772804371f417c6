#pragma once
// The whole of one run, from the banner to the report: the exit status.

#include "support/version.h"

inline constexpr const char* programTitle = "Tarnwick - FTN netmail route tracker";
inline constexpr const char* programBuildDate = "Apr 04 1998";

int runTarnwick(int argumentCount, char** arguments);
