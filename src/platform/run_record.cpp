#include "platform/run_record.h"

#include <cstdint>

#include "platform/profile.h"

namespace platform {

void updateRunRecord() {
  unsigned char record[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  // A missing or short value leaves the rest zero, which counts from one.
  (void)queryProfileData("Quorvale", "Tarnwick", record, sizeof record);
  record[0] = 0;
  record[1] = 0;
  record[2] = 3;
  record[3] = 0;
  std::uint32_t runs = static_cast<std::uint32_t>(record[4]) | static_cast<std::uint32_t>(record[5]) << 8 |
                       static_cast<std::uint32_t>(record[6]) << 16 | static_cast<std::uint32_t>(record[7]) << 24;
  runs += 1;
  for (int i = 0; i < 4; ++i) record[4 + i] = static_cast<unsigned char>(runs >> (8 * i));
  (void)writeProfileData("Quorvale", "Tarnwick", record, sizeof record);
}

}  // namespace platform
