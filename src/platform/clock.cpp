// Calendar fields between the platform's own and the run time's, the same
// on every system.

#include "platform/platform_rules.h"

namespace platform {

tCalendarTime fromTm(const std::tm& fields) {
  tCalendarTime time;
  time.year = fields.tm_year + 1900;
  time.month = fields.tm_mon + 1;
  time.day = fields.tm_mday;
  time.hour = fields.tm_hour;
  time.minute = fields.tm_min;
  time.second = fields.tm_sec;
  return time;
}

std::tm toTm(const tCalendarTime& time) {
  std::tm fields{};
  fields.tm_year = time.year - 1900;
  fields.tm_mon = time.month - 1;
  fields.tm_mday = time.day;
  fields.tm_hour = time.hour;
  fields.tm_min = time.minute;
  fields.tm_sec = time.second;
  fields.tm_isdst = -1;
  return fields;
}

}  // namespace platform
