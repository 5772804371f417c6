#pragma once
// Clock time in seconds: the Via time stamp, message dates and the transit
// log. (The route tree counts in day numbers instead.)

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "support/address.h"

// "@YYYYMMDD.HHMMSS" in local time, or "@YYYYMMDD.HHMMSS.UTC" in universal
// time when TZ is set (in any letter case, even to the empty text).
std::string viaTimeStamp();
// Whether text has that form.
bool isViaTimeStamp(std::string_view text);

// The same stamp for a run of stamps: whether TZ is set is looked up once,
// and the text is formed anew only when the clock's second changes.
class tViaClock {
 public:
  tViaClock();
  const std::string& stamp();

 private:
  bool universal_;
  std::int64_t second_ = 0;
  std::string text_;
};

// Seconds since 1970 of a header date text such as "04 Apr 98  23:59:01",
// taken as local time; -1 when the text does not give all six fields or the
// time cannot be represented.
std::int32_t parseMsgDate(std::string_view text);

// The calendar fields of a header date text as parseMsgDate reads them
// (full year, month 1 to 12, or 13 for a word that names no month), not yet
// normalised; none when the text does not give all six fields.
std::optional<platform::tCalendarTime> msgDateFields(std::string_view text);

// The sender's offset from universal time, in minutes east, from the
// kludge "\x01TZUTC: [-]HHMM" at the start of a line of text; none
// without one, or when its offset is no time of day.
std::optional<int> utcOffsetMinutes(std::string_view text);
// The same offset from a kludge line that findKludgePlaces found
// (tKludgePlaces::utcOffset): kludge begins with utcOffsetKludge.
std::optional<int> utcOffsetOfKludge(std::string_view kludge);

// Seconds since 1970 of a header date text taken as the local time of a
// sender offsetMinutes east of universal time; -1 when the text does not
// give all six fields.
std::int32_t parseMsgDate(std::string_view text, int offsetMinutes);

// The statistics line for a transit time of total seconds.
std::string formatTransitLine(std::string_view originText, std::string_view dateText, std::uint32_t total);
// The same line appended to line.
void appendTransitLine(std::string& line, std::string_view originText, std::string_view dateText,
                       std::uint32_t total);

// The statistics line for a message with this date text and origin, its
// transit time counted up to now; with the sender's offset the date is
// taken at that offset, otherwise as local time.
std::string transitLine(std::string_view dateText, tAddress& origin, std::optional<int> offsetMinutes);
// The same line written at out, which has transitLineRoom(dateText) bytes;
// where it ends. The log writes its lines so, straight into room it keeps.
char* putTransitLine(char* out, std::string_view dateText, const tAddress& origin, std::optional<int> offsetMinutes);
std::size_t transitLineRoom(std::string_view dateText);

// Appends the line for a message with this date text and origin to the log
// at statisticsPath. With the sender's offset the date is taken at that
// offset, otherwise as local time. False, with the message printed, when
// the line could not be written whole (the log then holds no part of it).
bool logTransit(const std::string& statisticsPath, std::string_view dateText, tAddress& origin,
                std::optional<int> offsetMinutes = std::nullopt);
