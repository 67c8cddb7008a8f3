// SPDX-License-Identifier: Apache-2.0
// Clocks, file-name timestamps and the day of the Chinese lunar month.
//
// Static operations only, no shared state: any thread may call them. Clock
// values come from the system (wall) clock and jump when the time is set.
#ifndef HUX_TIME_H
#define HUX_TIME_H

#include <cstdint>
#include <string>

#include "hux/hux_export.h"

namespace hux {

class HUX_EXPORT TimeCounter {
 public:
  // Milliseconds since the epoch (microseconds / 1000, truncated).
  static int64_t getMTime();
  // Microseconds since the epoch.
  static int64_t getUTime();
};

class HUX_EXPORT TimeStamp {
 public:
  // Local time as "YYYYMMDD_HHMMSS_mmm" (19 characters, the last part the
  // milliseconds within the second); empty text after one error line on
  // failure.
  static std::string getTimestamp();
  // Day (1..30) of the Chinese lunar month for today's local date; 0 before
  // the lunar New Year of 2000 (5 February 2000) or after 2099. No log line.
  static int getLunarDay();
};

}  // namespace hux

#endif  // HUX_TIME_H
