// SPDX-License-Identifier: Apache-2.0
// The version record's build-time text, "Compiled on Mmm dd yyyy at
// hh:mm:ss" in the form of the compiler's __DATE__ and __TIME__ (the day
// padded with a space), made at compile time from a moment the build passes
// in seconds since 1970, UTC. The compiler's own macros would make every
// build of the same sources differ, and the platform build refuses them
// (-Werror=date-time); a number also passes through any build's flags.
#ifndef HUX_UTILS_HUX_BUILD_TIME_H
#define HUX_UTILS_HUX_BUILD_TIME_H

#include <cstdint>

namespace hux {
namespace internal {

// The range whose years have four digits: 1970-01-01 to 9999-12-31.
constexpr int64_t kBuildEpochMax = 253402300799;

struct BuildTimeText {
  // "Compiled on " (12), "Mmm dd yyyy" (11), " at " (4), "hh:mm:ss" (8), NUL.
  char text[36];
};

namespace build_time {

constexpr void put(char* out, int& at, const char* text) {
  while (*text != '\0') out[at++] = *text++;
}

constexpr void putDigits(char* out, int& at, int64_t value, int width, char pad) {
  for (int i = width - 1; i >= 0; --i) {
    out[at + i] = (value == 0 && i != width - 1) ? pad : static_cast<char>('0' + value % 10);
    value /= 10;
  }
  at += width;
}

}  // namespace build_time

// Epochs outside 0..kBuildEpochMax are clamped into it.
constexpr BuildTimeText buildTimeText(int64_t epoch) {
  if (epoch < 0) epoch = 0;
  if (epoch > kBuildEpochMax) epoch = kBuildEpochMax;
  const int64_t seconds = epoch % 86400;
  // Days to a civil date (proleptic Gregorian), counting eras of 400 years
  // from 0000-03-01 so that leap days fall at the end of each year.
  const int64_t z = epoch / 86400 + 719468;
  const int64_t era = z / 146097;
  const int64_t dayOfEra = z - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 = March
  const int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

  constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  BuildTimeText result{};
  int at = 0;
  build_time::put(result.text, at, "Compiled on ");
  build_time::put(result.text, at, kMonths[month - 1]);
  build_time::put(result.text, at, " ");
  build_time::putDigits(result.text, at, day, 2, ' ');
  build_time::put(result.text, at, " ");
  build_time::putDigits(result.text, at, year, 4, '0');
  build_time::put(result.text, at, " at ");
  build_time::putDigits(result.text, at, seconds / 3600, 2, '0');
  build_time::put(result.text, at, ":");
  build_time::putDigits(result.text, at, seconds / 60 % 60, 2, '0');
  build_time::put(result.text, at, ":");
  build_time::putDigits(result.text, at, seconds % 60, 2, '0');
  result.text[at] = '\0';
  return result;
}

}  // namespace internal
}  // namespace hux

#endif  // HUX_UTILS_HUX_BUILD_TIME_H
