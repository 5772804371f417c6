#pragma once
// Names from the network are bytes of no known character set. Every view
// shows the bytes that are no printable ASCII the same way, as the JSON
// escape of the code point of the same value ("\u00e9" for 0xE9), so a
// sysop reads one spelling in the page, the graph and the JSON.

#include <string>
#include <string_view>

inline bool isShownEscaped(unsigned char byte) { return byte < 0x20 || byte >= 0x7F; }

// Appends the escape of byte: a backslash, "u00" and two lowercase hex digits.
inline void appendEscapedByte(std::string& out, unsigned char byte) {
  static constexpr char hexDigits[] = "0123456789abcdef";
  out.append("\\u00");
  out.push_back(hexDigits[byte >> 4]);
  out.push_back(hexDigits[byte & 0x0F]);
}

// A byte that would end a line or start a terminal's control sequence: the
// C0 controls and DEL. Text files of lines (the statistics log, the report)
// show such a byte of a name or a date from the network as "?", so that the
// text stays on its one line and drives no terminal that cron's mail or a
// sysop's pager shows it on.
inline bool isControlByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }
inline char shownOnOneLine(char c) { return isControlByte(static_cast<unsigned char>(c)) ? '?' : c; }

// Mends the bytes from at to end in place, each control byte to "?".
// Text is copied first and mended after, through plain pointers, which the
// compiler does many bytes at a time (a loop over a string's operator[]
// reloads its size after every store).
inline void mendOnOneLine(char* at, char* const end) {
  for (; at != end; ++at) *at = shownOnOneLine(*at);
}

// Appends text with each control byte as "?".
inline void appendOnOneLine(std::string& out, std::string_view text) {
  const std::size_t from = out.size();
  out.append(text);
  mendOnOneLine(out.data() + from, out.data() + out.size());
}
