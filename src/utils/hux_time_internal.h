// SPDX-License-Identifier: Apache-2.0
// Date arithmetic behind TimeStamp, taking the date or time as an argument so
// that it can be driven without the clock.
#ifndef HUX_UTILS_HUX_TIME_INTERNAL_H
#define HUX_UTILS_HUX_TIME_INTERNAL_H

#include <cstdint>
#include <ctime>
#include <string>

namespace hux {

// One entry per lunar year beginning in the Gregorian years 2000..2099
// (index: year - 2000). Bits 0-4: Gregorian day of the New Year; bits 5-6:
// its month (1 January, 2 February); bits 7-19: month lengths, first month in
// bit 19, 1 = 30 days, 0 = 29 days; bits 20-23: the leap month, 0 for none.
constexpr int LUNAR_TABLE_FIRST_YEAR = 2000;
constexpr int LUNAR_TABLE_YEARS = 100;
extern const uint32_t g_lunar_year_table[LUNAR_TABLE_YEARS];

namespace internal {

// Day (1..30) of the lunar month for Gregorian `year` and day of the year
// `yday` (0 = 1 January); 0 outside the table (before the New Year of 2000,
// after 2099).
int lunarDayOf(int year, int yday);

// "YYYYMMDD_HHMMSS_mmm" for a broken-down time and the milliseconds within
// its second (0..999). Empty text when the time cannot be formatted.
std::string formatTimestamp(const std::tm& local, int millis);

}  // namespace internal
}  // namespace hux

#endif  // HUX_UTILS_HUX_TIME_INTERNAL_H
