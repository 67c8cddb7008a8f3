// SPDX-License-Identifier: Apache-2.0
// The version record's build-time text, made at compile time from seconds
// since 1970, against the C library's own calendar (gmtime_r and strftime
// in the C locale, the form of __DATE__ and __TIME__).
#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <random>
#include <string>

#include "hux/hux_utils.h"
#include "utils/hux_build_time.h"

namespace {

std::string fromCLibrary(int64_t epoch) {
  const time_t seconds = static_cast<time_t>(epoch);
  struct tm parts = {};
  gmtime_r(&seconds, &parts);
  char text[64];
  strftime(text, sizeof(text), "Compiled on %b %e %Y at %H:%M:%S", &parts);
  return text;
}

TEST(BuildTime, MatchesTheCalendarAtItsEdges) {
  const int64_t day = 86400;
  const int64_t moments[] = {
      0,                                // 1970-01-01 00:00:00
      day - 1,                          // the first day's last second
      68169599,                         // 1972-02-28 23:59:59, a leap year
      68169600,                         // 1972-02-29
      951782400,                        // 2000-02-29, a leap day of a century
      951868800,                        // 2000-03-01
      1761334252,                       // Oct 24 2025 at 19:30:52
      1798761599,                       // 2026-12-31 23:59:59
      4107542400,                       // 2100-03-01, a century without leap day
      hux::internal::kBuildEpochMax,    // 9999-12-31 23:59:59
  };
  for (int64_t epoch : moments) {
    EXPECT_EQ(hux::internal::buildTimeText(epoch).text, fromCLibrary(epoch)) << epoch;
  }
}

TEST(BuildTime, MatchesTheCalendarOverTheRange) {
  std::mt19937_64 random(20251024);
  std::uniform_int_distribution<int64_t> moment(0, hux::internal::kBuildEpochMax);
  for (int i = 0; i < 20000; ++i) {
    const int64_t epoch = moment(random);
    ASSERT_EQ(hux::internal::buildTimeText(epoch).text, fromCLibrary(epoch)) << epoch;
  }
}

TEST(BuildTime, ClampsMomentsOutsideTheRange) {
  EXPECT_STREQ(hux::internal::buildTimeText(-5).text, "Compiled on Jan  1 1970 at 00:00:00");
  EXPECT_STREQ(hux::internal::buildTimeText(hux::internal::kBuildEpochMax + 1).text,
               "Compiled on Dec 31 9999 at 23:59:59");
}

// The record holds the moment this build passed.
TEST(BuildTime, RecordHoldsTheBuildsMoment) {
  EXPECT_STREQ(g_algo_base_version.buildTime, fromCLibrary(XAMO_BUILD_EPOCH).c_str());
}

}  // namespace
