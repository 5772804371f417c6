#pragma once
// Names from the network are bytes of no known character set. Every view
// shows the bytes that are no printable ASCII the same way, as the JSON
// escape of the code point of the same value ("\u00e9" for 0xE9), so a
// sysop reads one spelling in the page, the graph and the JSON.

#include <string>

inline bool isShownEscaped(unsigned char byte) { return byte < 0x20 || byte >= 0x7F; }

// Appends the escape of byte: a backslash, "u00" and two lowercase hex digits.
inline void appendEscapedByte(std::string& out, unsigned char byte) {
  static constexpr char hexDigits[] = "0123456789abcdef";
  out.append("\\u00");
  out.push_back(hexDigits[byte >> 4]);
  out.push_back(hexDigits[byte & 0x0F]);
}
