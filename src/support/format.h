#pragma once
// printf-style formatting into a std::string, for the program's messages and
// report lines, whose formats are fixed texts.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/printf_archetype.h"

#if defined(__GNUC__)
#define TARNWICK_PRINTF(format_index, first_arg) \
  __attribute__((format(TARNWICK_PRINTF_ARCHETYPE, format_index, first_arg)))
#else
#define TARNWICK_PRINTF(format_index, first_arg)
#endif

std::string formatText(const char* format, ...) TARNWICK_PRINTF(1, 2);

// "%<width>u" without a printf, for the texts made for every message:
// value in decimal, filled on the left to width with blanks, or with zeros
// for "%0<width>u".
void appendDecimal(std::string& text, std::uint32_t value, std::size_t width = 0, char fill = ' ');
