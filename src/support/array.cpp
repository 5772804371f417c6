/*
 * Maps the codes a tArrayException carries to short fixed texts, with a fallback.
 */
#include "support/array.h"

const char* arrayExceptionText(std::uint8_t code) {
  switch (code) {
    case arrayNoMemory:
      return "no memory";
    case arrayOutOfRange:
      return "out of range";
    default:
      return "???";
  }
}
