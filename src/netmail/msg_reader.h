#pragma once
// The *.MSG message file: a 190-byte header, then the text, normally ended
// by a NUL. readMsgFile takes a copy of the header and works out the
// origin address from the header and the FMPT, INTL and MSGID kludges.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/address.h"

inline constexpr std::size_t msgHeaderSize = 190;
// The reader looks at no more text than this.
inline constexpr std::size_t msgTextLimit = 64000;
// The header's date field.
inline constexpr std::size_t msgDateSize = 20;

struct tMsgHeader {
  std::array<unsigned char, msgHeaderSize> bytes{};

  // The date text (offset 144, 20 bytes) up to its NUL, or all 20 bytes
  // when it holds none.
  std::string_view dateText() const;
  std::uint16_t origNode() const { return word(168); }
  std::uint16_t origNet() const { return word(172); }
  std::uint16_t destNode() const { return word(166); }
  std::uint16_t destNet() const { return word(174); }

 private:
  std::uint16_t word(std::size_t offset) const {
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
  }
};

// 0 when read; 1 when the file cannot be opened for reading and writing or
// its header cannot be read whole; 2 when there is no memory for the text.
int readMsgFile(const std::string& fileName, tMsgHeader& header, tAddress& origin, std::uint16_t defaultZone);

// The origin of a message with this header and text (the text up to its
// first NUL, at most msgTextLimit bytes).
void originOfMessage(const tMsgHeader& header, std::string_view text, std::uint16_t defaultZone, tAddress& origin);

// Where the first of each kludge opening the read phase looks for stands
// in a text: the place of its 0x01 byte, npos when there is none.
struct tKludgePlaces {
  static constexpr std::size_t none = std::string_view::npos;
  std::size_t point = none;      // "\x01FMPT "
  std::size_t zoneGate = none;   // "\x01INTL "
  std::size_t messageId = none;  // "\x01MSGID: "
  std::size_t via = none;        // "\x01Via", anywhere
  std::size_t viaLine = none;    // "\x01Via" right after a carriage return
  // utcOffsetKludge at the start of the text or right after a carriage
  // return or a line feed.
  std::size_t utcOffset = none;
  // The own Via line's opening given to findKludgePlaces, anywhere.
  std::size_t ownVia = none;
};
// A Via line's opening, its blank included; the kludge is looked for
// without the blank.
inline constexpr std::string_view viaOpening = "\x01Via ";
inline constexpr std::string_view viaKludge = viaOpening.substr(0, viaOpening.size() - 1);
// The opening of the sender's offset from universal time.
inline constexpr std::string_view utcOffsetKludge = "\x01TZUTC:";
// All of them in one walk from one 0x01 byte of text to the next: a
// message holds a few kludge lines' worth of those. ownViaOpening, when
// given, opens with viaKludge (as "\x01Via 2:345/6 " does): the check for
// this system's line then needs no search of its own.
tKludgePlaces findKludgePlaces(std::string_view text, std::string_view ownViaOpening = {});

// originOfMessage for a text that holds no NUL, whose kludges places gives
// (as findKludgePlaces found them in all of text).
void originOfKludges(const tMsgHeader& header, std::string_view text, const tKludgePlaces& places,
                     std::uint16_t defaultZone, tAddress& origin);
