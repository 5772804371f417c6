#pragma once
// tAddress: an FTN address zone:net/node.point of four unsigned 16-bit
// numbers, with its text form.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class tAddress {
 public:
  tAddress() = default;
  explicit tAddress(std::string_view text) { parse(text); }

  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;

  void clear();

  // Reads zone:net/node[.point] after leading white space, as the scan
  // format "%[0123456789]:%[0123456789]/%[0123456789].%[0123456789]" with
  // 39-digit fields would; anything after the last number read is ignored.
  // Fewer than three numbers give 0:0/0.0. Each number is taken modulo 65536.
  void parse(std::string_view text);

  // The text form, "zone:net/node" or "zone:net/node.point" when the point
  // is not 0. The text belongs to the address and stays valid until the
  // next format, parse or clear.
  const char* format();

  // Room for the longest text form, "65535:65535/65535.65535".
  static constexpr std::size_t longestText = 23;
  // The same text form written at out; where it ends. Nothing is kept in
  // the address.
  char* putText(char* out) const;

 private:
  std::string text_;
};

// Zone, then net, node and point, as unsigned numbers: -1, 0 or +1.
int compareAddresses(const tAddress& a, const tAddress& b);
