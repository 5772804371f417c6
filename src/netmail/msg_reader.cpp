#include "netmail/msg_reader.h"

#include <algorithm>
#include <new>
#include <optional>

#include "platform/platform.h"
#include "support/text_scan.h"

namespace {

constexpr std::size_t dateTextOffset = 144;

// The kludge openings, each with the byte 0x01 in front. The byte stands
// apart from the name, since "\x01F..." would read as one hex escape.
constexpr std::string_view pointKludge = "\x01" "FMPT ";
constexpr std::string_view zoneGateKludge = "\x01" "INTL ";
constexpr std::string_view messageIdKludge = "\x01" "MSGID: ";

// Reads the numbers behind a kludge as a scan with a format of "%d"
// conversions, blanks and literal bytes would. Each number keeps the low 16
// bits of its value, however many digits it has. Returns how many numbers
// were read before the first mismatch.
template <std::size_t count>
std::size_t scanNumbers(std::string_view text, std::string_view format, std::array<std::uint16_t, count>& numbers) {
  tTextScanner scan(text);
  std::size_t read = 0;
  for (std::size_t f = 0; f < format.size(); ++f) {
    if (format.substr(f, 2) == "%d") {
      ++f;
      tScannedNumber number;
      if (read == count || !scan.number(number)) break;
      numbers[read++] = number.lowBits;
    } else if (format[f] == ' ') {
      scan.skipSpace();
    } else if (!scan.literal(format[f])) {
      break;
    }
  }
  return read;
}

// The kludges the origin is read from, in the order their texts are kept.
constexpr std::array<std::string_view, 3> originKludges = {pointKludge, zoneGateKludge, messageIdKludge};

// The text right behind the first occurrence of each of originKludges in
// text (none for one that does not occur), text ending at its first NUL.
// Every opening begins with 0x01, of which a message holds a few kludge
// lines' worth: one walk from one 0x01 byte to the next finds all three,
// and only the bytes before the last one found are searched for a NUL.
std::array<std::optional<std::string_view>, 3> textsBehindKludges(std::string_view text) {
  std::array<std::size_t, 3> found;
  found.fill(std::string_view::npos);
  std::size_t missing = found.size();
  for (std::size_t at = text.find('\x01'); at != std::string_view::npos && missing > 0;
       at = text.find('\x01', at + 1)) {
    const std::string_view rest = text.substr(at);
    for (std::size_t k = 0; k < found.size(); ++k) {
      if (found[k] == std::string_view::npos && rest.starts_with(originKludges[k])) {
        found[k] = at;
        --missing;
      }
    }
  }
  std::size_t last = 0;
  for (std::size_t at : found) {
    if (at != std::string_view::npos) last = std::max(last, at);
  }
  // No opening holds a NUL, so one found before the first NUL lies before it whole.
  const std::size_t nul = text.substr(0, last).find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  std::array<std::optional<std::string_view>, 3> behind;
  for (std::size_t k = 0; k < found.size(); ++k) {
    if (found[k] < text.size()) behind[k] = text.substr(found[k] + originKludges[k].size());
  }
  return behind;
}

}  // namespace

std::string_view tMsgHeader::dateText() const {
  std::string_view field(reinterpret_cast<const char*>(bytes.data() + dateTextOffset), msgDateSize);
  return field.substr(0, field.find('\0'));
}

void originOfMessage(const tMsgHeader& header, std::string_view text, std::uint16_t defaultZone, tAddress& origin) {
  // The numbers behind a kludge end at the first byte that is no digit,
  // blank or separator, and so at a NUL: only the kludges are looked for
  // before it.
  text = text.substr(0, msgTextLimit);
  const auto [behindPoint, behindGate, behindId] = textsBehindKludges(text);

  std::uint16_t zone = 0;
  std::uint16_t net = header.origNet();
  std::uint16_t node = header.origNode();
  std::uint16_t point = 0;

  if (behindPoint) {
    std::array<std::uint16_t, 1> number{};
    point = scanNumbers(*behindPoint, "%d", number) == 1 ? number[0] : 0;
  }

  // The MSGID address only confirms a zone for the header's address when an
  // INTL line is there but cannot be read whole.
  if (behindGate) {
    std::array<std::uint16_t, 6> gate{};
    if (scanNumbers(*behindGate, "%d:%d/%d %d:%d/%d", gate) == gate.size()) {
      zone = gate[3];
      net = gate[4];
      node = gate[5];
    } else if (behindId) {
      std::array<std::uint16_t, 4> maker{};
      if (scanNumbers(*behindId, "%d:%d/%d.%d", maker) == maker.size() && maker[1] == net && maker[2] == node &&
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
