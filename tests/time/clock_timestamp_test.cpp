// SPDX-License-Identifier: Apache-2.0
// Wall clocks and file-name timestamps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

#include "hux/hux_time.h"
#include "common/log_capture.h"
#include "utils/hux_time_internal.h"

namespace {

std::tm brokenDown(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

}  // namespace

TEST(Clock, MillisecondsAndMicrosecondsAgree) {
  int64_t mBefore = hux::TimeCounter::getMTime();
  int64_t micros = hux::TimeCounter::getUTime();
  int64_t mAfter = hux::TimeCounter::getMTime();
  EXPECT_LE(mBefore, micros / 1000);
  EXPECT_GE(mAfter, micros / 1000);
  // Both read the wall clock: within a day of time(), counted in seconds.
  int64_t seconds = static_cast<int64_t>(time(nullptr));
  EXPECT_NEAR(static_cast<double>(micros / 1000000), static_cast<double>(seconds), 2.0);
}

TEST(Timestamp, FormatsDateTimeAndMilliseconds) {
  struct Case {
    std::tm time;
    int millis;
    const char* expected;
  };
  const Case cases[] = {
      {brokenDown(2025, 10, 24, 19, 30, 52), 45, "20251024_193052_045"},
      {brokenDown(2025, 10, 24, 19, 30, 52), 7, "20251024_193052_007"},
      {brokenDown(2000, 1, 1, 0, 0, 0), 0, "20000101_000000_000"},
      {brokenDown(2099, 12, 31, 23, 59, 59), 999, "20991231_235959_999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(hux::internal::formatTimestamp(c.time, c.millis), c.expected);
  }
}

// time() may read a coarse clock that lags the fine one the stamp uses by a
// tick, so the bounds come from the same fine clock.
static time_t fineNow() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

TEST(Timestamp, CurrentTimeInLocalZone) {
  // The test runs with TZ=UTC; a zone east of it must move the hour.
  xamo_test::LogCapture capture;
  time_t before = fineNow();
  std::string stamp = hux::TimeStamp::getTimestamp();
  time_t after = fineNow();
  ASSERT_TRUE(std::regex_match(stamp, std::regex("[0-9]{8}_[0-9]{6}_[0-9]{3}"))) << stamp;
  char low[32], high[32];
  std::tm t;
  strftime(low, sizeof(low), "%Y%m%d_%H%M%S_", gmtime_r(&before, &t));
  strftime(high, sizeof(high), "%Y%m%d_%H%M%S_", gmtime_r(&after, &t));
  std::string head = stamp.substr(0, 16);
  EXPECT_TRUE(head >= low && head <= high) << stamp << " not in [" << low << ", " << high << "]";

  // Both stamps are taken within one UTC hour, so a run across an hour's end
  // cannot shift the comparison (tried again until one fits).
  std::string utc, shifted;
  for (int attempt = 0; attempt < 3; ++attempt) {
    time_t first = fineNow();
    utc = hux::TimeStamp::getTimestamp();
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    shifted = hux::TimeStamp::getTimestamp();
    setenv("TZ", "UTC", 1);
    tzset();
    if (first / 3600 == fineNow() / 3600) break;
  }
  int utcHour = std::stoi(utc.substr(9, 2));
  int localHour = std::stoi(shifted.substr(9, 2));
  EXPECT_EQ((utcHour + 8) % 24, localHour) << utc << " " << shifted;
  EXPECT_EQ(capture.size(), 0u);
}
