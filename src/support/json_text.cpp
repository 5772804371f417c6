/*
 * Appends a quoted JSON literal in one pass over the bytes, leaving what out already holds.
 */
#include "support/json_text.h"

#include "support/shown_bytes.h"

void appendJsonString(std::string& out, std::string_view bytes) {
  out.push_back('"');
  for (char c : bytes) {
    // Plain char may be signed; unsigned keeps 0xFF at 255.
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (isShownEscaped(byte)) {
      appendEscapedByte(out, byte);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}
