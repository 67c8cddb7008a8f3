// SPDX-License-Identifier: Apache-2.0
// Wall-clock readings, timestamps and the lunar day.
#include "hux/hux_time.h"

#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "hux/hux_debug.h"
#include "utils/hux_time_internal.h"

namespace hux {

// clang-format off
const uint32_t g_lunar_year_table[LUNAR_TABLE_YEARS] = {
  0x0C9645, 0x4D4AB8, 0x0D4A4C, 0x0DA541, 0x25AAB6, 0x056A49, 0x7AADBD, 0x025D52, 0x092D47, 0x5C95BA,
  0x0A954E, 0x0B4A43, 0x4B5537, 0x0AD54A, 0x955ABF, 0x04BA53, 0x0A5B48, 0x652BBC, 0x052B50, 0x0A9345,
  0x474AB9, 0x06AA4C, 0x0AD541, 0x24DAB6, 0x04B64A, 0x6A573D, 0x0A4E51, 0x0D2646, 0x5E933A, 0x0D534D,
  0x05AA43, 0x36B537, 0x096D4B, 0xB4AEBF, 0x04AD53, 0x0A4D48, 0x6D25BC, 0x0D254F, 0x0D5244, 0x5DAA38,
  0x0B5A4C, 0x056D41, 0x24ADB6, 0x049B4A, 0x7A4BBE, 0x0A4B51, 0x0AA546, 0x5B52BA, 0x06D24E, 0x0ADA42,
  0x355B37, 0x09374B, 0x8497C1, 0x049753, 0x064B48, 0x66A53C, 0x0EA54F, 0x06B244, 0x4AB638, 0x0AAE4C,
  0x092E42, 0x3C9735, 0x0C9649, 0x7D4ABD, 0x0D4A51, 0x0DA545, 0x55AABA, 0x056A4E, 0x0A6D43, 0x452EB7,
  0x052D4B, 0x8A95BF, 0x0A9553, 0x0B4A47, 0x6B553B, 0x0AD54F, 0x055A45, 0x4A5D38, 0x0A5B4C, 0x052B42,
  0x3A93B6, 0x069349, 0x7729BD, 0x06AA51, 0x0AD546, 0x54DABA, 0x04B64E, 0x0A5743, 0x452738, 0x0D264A,
  0x8E933E, 0x0D5252, 0x0DAA47, 0x66B53B, 0x056D4F, 0x04AE45, 0x4A4EB9, 0x0A4D4C, 0x0D1541, 0x2D92B5,
};
// clang-format on

namespace {

// A leap month is one more entry in the sequence of month lengths. Its position does not matter
// here, because only the day within a month is wanted.
int monthCount(uint32_t entry) { return ((entry >> 20) & 0xF) != 0 ? 13 : 12; }

// Length of month `index` (0 = the first month of the lunar year).
int monthLength(uint32_t entry, int index) { return ((entry >> (19 - index)) & 1) != 0 ? 30 : 29; }

// Day of the Gregorian year (from 0) on which this lunar year begins.
int newYearDay(uint32_t entry) {
  // 0x0C9645 has 5 in the low five bits and 2 in the next two: 5 February, day 35 of the year, as
  // January takes days 0 to 30. 29 February cannot shift the result, since it comes after any day
  // counted this way.
  int day = static_cast<int>(entry & 0x1F);
  int month = static_cast<int>((entry >> 5) & 0x3);
  return month == 1 ? day - 1 : day + 30;
}

}  // namespace

namespace internal {

// Dates from the New Year on are counted forward through this year's months; earlier ones belong
// to the previous lunar year and are counted back from its end.
int lunarDayOf(int year, int yday) {
  if (year < LUNAR_TABLE_FIRST_YEAR || year >= LUNAR_TABLE_FIRST_YEAR + LUNAR_TABLE_YEARS) return 0;
  uint32_t entry = g_lunar_year_table[year - LUNAR_TABLE_FIRST_YEAR];
  int newYear = newYearDay(entry);
  if (yday >= newYear) {
    // Whole months are taken off until the rest falls inside one. For yday 70 of 2000 the offset
    // is 70 - 35 = 35; the first month has 30 days, which leaves 5, so the result is day 6.
    int offset = yday - newYear;
    int months = monthCount(entry);
    for (int month = 0; month < months; ++month) {
      int length = monthLength(entry, month);
      if (offset < length) return offset + 1;
      offset -= length;
    }
    return 0;  // past the table's last month: not a date the table covers
  }
  // Before this year's New Year: count back from the end of the previous one.
  if (year == LUNAR_TABLE_FIRST_YEAR) return 0;
  // The index is at least 0, because the table's first year has already returned.
  uint32_t previous = g_lunar_year_table[year - 1 - LUNAR_TABLE_FIRST_YEAR];
  // Days from this date to the New Year, at least 1. For 1 January 2001 it is 23 - 0 = 23; the
  // last month of 2000 has 29 days, so the result is 29 - 23 + 1 = 7. With 1 remaining, the result
  // is the month's last day.
  int remaining = newYear - yday;
  for (int month = monthCount(previous) - 1; month >= 0; --month) {
    int length = monthLength(previous, month);
    if (remaining <= length) return length - remaining + 1;
    remaining -= length;
  }
  // Reached only when `yday` is so far below zero that the whole previous lunar year is used up.
  return 0;
}

std::string formatTimestamp(const std::tm& local, int millis) {
  char text[64];
  // strftime returns 0 when the text does not fit and leaves the buffer's contents unspecified, so
  // the buffer must not be used then.
  size_t length = strftime(text, sizeof(text), "%Y%m%d_%H%M%S_", &local);
  if (length == 0) return std::string();
  // Written over strftime's terminating NUL, as strftime has no conversion for milliseconds. The
  // padding keeps the width fixed: 7 becomes "007".
  snprintf(text + length, sizeof(text) - length, "%03d", millis % 1000);
  return std::string(text);
}

}  // namespace internal

int64_t TimeCounter::getUTime() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  // Widened before multiplying, since the microseconds would overflow a 32-bit time_t. This is
  // wall-clock time, so the difference of two readings can be negative if the clock is set back
  // between them.
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
}

int64_t TimeCounter::getMTime() { return getUTime() / 1000; }

std::string TimeStamp::getTimestamp() {
  try {
    // One reading supplies both parts, so the milliseconds belong to the second shown:
    // 1700000000123456 gives second 1700000000 and 123 ms.
    int64_t micros = TimeCounter::getUTime();
    time_t seconds = static_cast<time_t>(micros / 1000000);
    std::tm local;
    // Failures are thrown so that they share the handler below with exceptions from the strings:
    // one log line and an empty result.
    if (localtime_r(&seconds, &local) == nullptr) throw std::runtime_error(strerror(errno));
    std::string text = internal::formatTimestamp(local, static_cast<int>((micros / 1000) % 1000));
    if (text.empty()) throw std::runtime_error("time does not fit the format");
    return text;
  } catch (const std::exception& e) {
    HUX_LOG(HUX_PRIO_ERROR, "getTimestamp failed! %s", e.what());
    return std::string();
  }
}

int TimeStamp::getLunarDay() {
  time_t seconds = time(nullptr);
  std::tm local;
  if (localtime_r(&seconds, &local) == nullptr) return 0;
  // tm_year counts from 1900, while tm_yday already starts at 0 as lunarDayOf expects. The local
  // time zone decides which day it is.
  return internal::lunarDayOf(local.tm_year + 1900, local.tm_yday);
}

}  // namespace hux
