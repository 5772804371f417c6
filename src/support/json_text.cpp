#include "support/json_text.h"

void appendJsonString(std::string& out, std::string_view bytes) {
  static constexpr char hexDigits[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte >= 0x20 && byte < 0x7F) {
      out.push_back(c);
    } else {
      out.append("\\u00");
      out.push_back(hexDigits[byte >> 4]);
      out.push_back(hexDigits[byte & 0x0F]);
    }
  }
  out.push_back('"');
}
