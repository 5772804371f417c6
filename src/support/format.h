#pragma once
// printf-style formatting into a std::string, for the program's messages and
// report lines, whose formats are fixed texts.

#include <string>

#if defined(__GNUC__)
#define TARNWICK_PRINTF(format_index, first_arg) __attribute__((format(printf, format_index, first_arg)))
#else
#define TARNWICK_PRINTF(format_index, first_arg)
#endif

std::string formatText(const char* format, ...) TARNWICK_PRINTF(1, 2);
