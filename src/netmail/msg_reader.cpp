#include "netmail/msg_reader.h"

#include <algorithm>
#include <new>
#include <optional>

#include "platform/platform.h"
#include "support/text.h"

namespace {

constexpr std::size_t dateTextOffset = 144;
constexpr std::size_t dateTextSize = 20;

// The kludge openings, each with the byte 0x01 in front. The byte stands
// apart from the name, since "\x01F..." would read as one hex escape.
constexpr std::string_view pointKludge = "\x01" "FMPT ";
constexpr std::string_view zoneGateKludge = "\x01" "INTL ";
constexpr std::string_view messageIdKludge = "\x01" "MSGID: ";

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the numbers behind a kludge as a scan with a format of "%d"
// conversions, blanks and literal bytes would: "%d" skips white space and
// takes an optional sign and at least one digit, a blank takes any run of
// white space (also none), any other byte must stand next in the text.
// The end of the text is the end of input, so nothing past it is read.
// Each number keeps the low 16 bits of its value, however many digits it
// has, so a digit run of any length is harmless. Returns how many numbers
// were read before the first mismatch.
template <std::size_t count>
std::size_t scanNumbers(std::string_view text, std::string_view format, std::array<std::uint16_t, count>& numbers) {
  std::size_t pos = 0;
  std::size_t read = 0;
  auto skipSpace = [&] {
    while (pos < text.size() && isScanSpace(text[pos])) ++pos;
  };
  for (std::size_t f = 0; f < format.size(); ++f) {
    if (format.substr(f, 2) == "%d") {
      ++f;
      if (read == count) break;
      skipSpace();
      bool negative = false;
      if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
      }
      if (pos >= text.size() || !isDigit(text[pos])) break;
      std::uint32_t value = 0;
      while (pos < text.size() && isDigit(text[pos])) {
        value = (value * 10 + static_cast<std::uint32_t>(text[pos] - '0')) & 0xFFFFu;
        ++pos;
      }
      if (negative) value = (0x10000u - value) & 0xFFFFu;
      numbers[read++] = static_cast<std::uint16_t>(value);
    } else if (format[f] == ' ') {
      skipSpace();
    } else {
      if (pos >= text.size() || text[pos] != format[f]) break;
      ++pos;
    }
  }
  return read;
}

// The text right behind the first occurrence of opening, or none.
std::optional<std::string_view> textBehind(std::string_view text, std::string_view opening) {
  std::size_t found = text.find(opening);
  if (found == std::string_view::npos) return std::nullopt;
  return text.substr(found + opening.size());
}

}  // namespace

std::string_view tMsgHeader::dateText() const {
  std::string_view field(reinterpret_cast<const char*>(bytes.data() + dateTextOffset), dateTextSize);
  return field.substr(0, field.find('\0'));
}

void originOfMessage(const tMsgHeader& header, std::string_view text, std::uint16_t defaultZone, tAddress& origin) {
  text = text.substr(0, std::min(text.find('\0'), msgTextLimit));

  std::uint16_t zone = 0;
  std::uint16_t net = header.origNet();
  std::uint16_t node = header.origNode();
  std::uint16_t point = 0;

  if (auto behind = textBehind(text, pointKludge)) {
    std::array<std::uint16_t, 1> number{};
    point = scanNumbers(*behind, "%d", number) == 1 ? number[0] : 0;
  }

  // The MSGID address only confirms a zone for the header's address when an
  // INTL line is there but cannot be read whole.
  if (auto behind = textBehind(text, zoneGateKludge)) {
    std::array<std::uint16_t, 6> gate{};
    if (scanNumbers(*behind, "%d:%d/%d %d:%d/%d", gate) == gate.size()) {
      zone = gate[3];
      net = gate[4];
      node = gate[5];
    } else if (auto id = textBehind(text, messageIdKludge)) {
      std::array<std::uint16_t, 4> maker{};
      if (scanNumbers(*id, "%d:%d/%d.%d", maker) == maker.size() && maker[1] == net && maker[2] == node &&
          maker[3] == point) {
        zone = maker[0];
      }
    }
  }

  origin.zone = zone != 0 ? zone : defaultZone;
  origin.net = net;
  origin.node = node;
  origin.point = point;
}

int readMsgFile(const std::string& fileName, tMsgHeader& header, tAddress& origin, std::uint16_t defaultZone) {
  // Opened for writing too: a message this system may not change is not
  // one it reads.
  platform::tFile file;
  if (!file.openNoFollow(fileName, "r+b")) return 1;

  tMsgHeader copy;
  if (!file.readExact(copy.bytes.data(), copy.bytes.size())) return 1;

  std::string text;
  try {
    text.resize(msgTextLimit);
  } catch (const std::bad_alloc&) {
    return 2;
  }
  text.resize(file.read(text.data(), msgTextLimit));
  file.close();

  header = copy;
  originOfMessage(header, text, defaultZone, origin);
  return 0;
}
