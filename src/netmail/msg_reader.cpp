#include "netmail/msg_reader.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>
#include <optional>
#include <span>

#include "platform/platform.h"
#include "support/text_scan.h"

namespace {

constexpr std::size_t dateTextOffset = 144;

// The kludge openings, each with the byte 0x01 in front. The byte stands
// apart from the name, since "\x01F..." would read as one hex escape.
constexpr std::string_view pointKludge = "\x01" "FMPT ";
constexpr std::string_view zoneGateKludge = "\x01" "INTL ";
constexpr std::string_view messageIdKludge = "\x01" "MSGID: ";

// Reads numbers joined by separators as a scan of "%d" conversions with
// one separator byte between each two would ("%d:%d/%d" for ":/"): white
// space may stand before each number, none before a separator. Each number
// keeps the low 16 bits of its value, however many digits it has. True when
// every number was read.
template <std::size_t count>
bool scanNumbers(tTextScanner& scan, std::string_view separators, std::span<std::uint16_t, count> numbers) {
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0 && !scan.literal(separators[i - 1])) return false;
    if (!scan.numberLowBits(numbers[i])) return false;
  }
  return true;
}

// The text behind the kludge opening at place, within the first
// msgTextLimit bytes of text; none when the opening does not stand whole
// within them.
std::optional<std::string_view> textBehind(std::string_view text, std::size_t place, std::string_view opening) {
  const std::size_t limit = std::min(text.size(), msgTextLimit);
  if (place == tKludgePlaces::none || place > limit || limit - place < opening.size()) return std::nullopt;
  return text.substr(place + opening.size(), limit - place - opening.size());
}

// Whether text, which opens with viaKludge, opens with opening, which does
// too. Compared without a call, a word at a time: it is asked for every
// Via line.
bool standsBehindViaKludge(std::string_view text, std::string_view opening) {
  if (text.size() < opening.size()) return false;
  const std::string_view rest = opening.substr(viaKludge.size());
  return platform::sameBytes(text.substr(viaKludge.size(), rest.size()), rest);
}

}  // namespace

std::string_view tMsgHeader::dateText() const {
  std::string_view field(reinterpret_cast<const char*>(bytes.data() + dateTextOffset), msgDateSize);
  return field.substr(0, field.find('\0'));
}

tKludgePlaces findKludgePlaces(std::string_view text, std::string_view ownViaOpening) {
  tKludgePlaces places;
  // Walked by pointer, each opening compared in place: this runs for every
  // kludge of every message.
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  auto nextKludge = [end](const char* from) {
    return static_cast<const char*>(std::memchr(from, '\x01', static_cast<std::size_t>(end - from)));
  };
  // An empty text may have no bytes at all to point to; every later search
  // begins within the text.
  if (text.empty()) return places;
  for (const char* at = nextKludge(begin); at != nullptr && end - at > 1; at = nextKludge(at + 1)) {
    const std::string_view rest(at, static_cast<std::size_t>(end - at));
    const std::size_t place = static_cast<std::size_t>(at - begin);
    auto take = [&](std::size_t& found, std::string_view opening) {
      if (found == tKludgePlaces::none && rest.starts_with(opening)) found = place;
    };
    // The byte after 0x01 tells which opening can stand here; most kludges
    // are Via lines.
    if (at[1] == 'V') {
      if (!rest.starts_with(viaKludge)) continue;
      if (places.viaLine == tKludgePlaces::none) {
        if (places.via == tKludgePlaces::none) places.via = place;
        if (at != begin && at[-1] == '\r') places.viaLine = place;
      }
      if (places.ownVia == tKludgePlaces::none && !ownViaOpening.empty() &&
          standsBehindViaKludge(rest, ownViaOpening)) {
        places.ownVia = place;
      }
      continue;
    }
    switch (at[1]) {
      case 'F':
        take(places.point, pointKludge);
        break;
      case 'I':
        take(places.zoneGate, zoneGateKludge);
        break;
      case 'M':
        take(places.messageId, messageIdKludge);
        break;
      case 'T':
        if (places.utcOffset == tKludgePlaces::none && rest.starts_with(utcOffsetKludge) &&
            (at == begin || at[-1] == '\r' || at[-1] == '\n')) {
          places.utcOffset = place;
        }
        break;
      default:
        break;
    }
  }
  return places;
}

void originOfMessage(const tMsgHeader& header, std::string_view text, std::uint16_t defaultZone, tAddress& origin) {
  text = text.substr(0, msgTextLimit);
  tKludgePlaces places = findKludgePlaces(text);
  // No opening holds a NUL, so one that begins before the first NUL stands
  // before it whole, and only the bytes before the last one found can hold
  // the NUL that ends the text. The numbers behind a kludge end at the
  // first byte that is no digit, blank or separator, and so at a NUL too.
  std::size_t last = 0;
  for (std::size_t place : {places.point, places.zoneGate, places.messageId}) {
    if (place != tKludgePlaces::none) last = std::max(last, place);
  }
  if (const std::size_t nul = text.substr(0, last).find('\0'); nul != std::string_view::npos) {
    text = text.substr(0, nul);
    for (std::size_t* place : {&places.point, &places.zoneGate, &places.messageId}) {
      if (*place >= nul) *place = tKludgePlaces::none;
    }
  }
  originOfKludges(header, text, places, defaultZone, origin);
}

void originOfKludges(const tMsgHeader& header, std::string_view text, const tKludgePlaces& places,
                     std::uint16_t defaultZone, tAddress& origin) {
  std::uint16_t zone = 0;
  std::uint16_t net = header.origNet();
  std::uint16_t node = header.origNode();
  std::uint16_t point = 0;

  // A point that cannot be read stays 0.
  if (auto behind = textBehind(text, places.point, pointKludge)) tTextScanner(*behind).numberLowBits(point);

  // The MSGID address only confirms a zone for the header's address when an
  // INTL line is there but cannot be read whole.
  if (auto behind = textBehind(text, places.zoneGate, zoneGateKludge)) {
    // "%d:%d/%d %d:%d/%d": the gate's address, then the origin's.
    std::array<std::uint16_t, 6> gate{};
    tTextScanner scan(*behind);
    if (scanNumbers(scan, ":/", std::span(gate).first<3>()) && scanNumbers(scan, ":/", std::span(gate).last<3>())) {
      zone = gate[3];
      net = gate[4];
      node = gate[5];
    } else if (auto id = textBehind(text, places.messageId, messageIdKludge)) {
      std::array<std::uint16_t, 4> maker{};
      tTextScanner idScan(*id);
      if (scanNumbers(idScan, ":/.", std::span(maker)) && maker[1] == net && maker[2] == node && maker[3] == point) {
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
