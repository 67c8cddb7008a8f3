// SPDX-License-Identifier: Apache-2.0
// The lunar day: the packed table and the day walk, checked against the first
// days of the lunar months written by an independent calendar library
// (tests/time/data/lunar_month_starts.txt, see tools/lunar_table_check).
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hux/hux_time.h"
#include "utils/hux_time_internal.h"

namespace {

// Days since 1970-01-01 of a Gregorian date (proleptic calendar).
long daysFromCivil(int year, int month, int day) {
  year -= month <= 2;
  long era = (year >= 0 ? year : year - 399) / 400;
  long yoe = year - era * 400;
  long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct MonthStart {
  long days;  // daysFromCivil of its first day
  int year, month, day;
  int lunarMonth;  // negative for a leap month
};

// Two months whose new moon falls within two minutes of midnight in China,
// closer than the uncertainty of the clock correction that far ahead. The
// published table starts them one day later than the calendar library does;
// the table is kept as published for them.
struct DisputedStart {
  int year, month, day;  // the calendar library's first day
};
constexpr DisputedStart kDisputedStarts[] = {{2089, 9, 4}, {2097, 8, 7}};

std::vector<MonthStart> loadMonthStarts() {
  std::ifstream file(XAMO_SOURCE_DIR "/tests/time/data/lunar_month_starts.txt");
  std::vector<MonthStart> starts;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    MonthStart start{};
    if (sscanf(line.c_str(), "%d-%d-%d %d", &start.year, &start.month, &start.day,
               &start.lunarMonth) != 4) {
      ADD_FAILURE() << "bad line: " << line;
      continue;
    }
    for (const DisputedStart& disputed : kDisputedStarts) {
      if (start.year == disputed.year && start.month == disputed.month &&
          start.day == disputed.day) {
        ++start.day;
      }
    }
    start.days = daysFromCivil(start.year, start.month, start.day);
    starts.push_back(start);
  }
  return starts;
}

int dayOfYear(int year, int month, int day) {
  return static_cast<int>(daysFromCivil(year, month, day) - daysFromCivil(year, 1, 1));
}

}  // namespace

TEST(LunarDay, DatesFromTheCalendarTable) {
  struct Case {
    int year, month, day, expected;
  };
  const Case cases[] = {
      {2000, 2, 5, 1},   {2001, 1, 1, 7},   {2001, 1, 23, 29}, {2001, 1, 24, 1},
      {2024, 2, 9, 30},  {2025, 10, 24, 4}, {1999, 12, 31, 0}, {2100, 1, 1, 0},
      {2000, 2, 4, 0},   {2000, 1, 1, 0},   {2099, 12, 31, 20},
      // The third month of 2025 has 30 days (new moon 28 April, 03:31 in China).
      {2025, 4, 27, 30}, {2025, 4, 28, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    EXPECT_EQ(hux::internal::lunarDayOf(c.year, dayOfYear(c.year, c.month, c.day)), c.expected);
  }
}

// Each entry's New Year, month lengths and leap flag equal the independent
// calendar's; a failure names the entry to mend.
TEST(LunarDay, TableEntriesMatchTheIndependentCalendar) {
  std::vector<MonthStart> starts = loadMonthStarts();
  ASSERT_GT(starts.size(), 1200u);
  for (int index = 0; index < hux::LUNAR_TABLE_YEARS; ++index) {
    int year = hux::LUNAR_TABLE_FIRST_YEAR + index;
    SCOPED_TRACE(testing::Message() << "lunar year " << year);
    size_t first = 0;
    while (first < starts.size() && !(starts[first].year == year && starts[first].lunarMonth == 1)) {
      ++first;
    }
    ASSERT_LT(first, starts.size());
    size_t next = first + 1;
    while (next < starts.size() && starts[next].lunarMonth != 1) ++next;
    ASSERT_LT(next, starts.size());

    uint32_t entry = hux::g_lunar_year_table[index];
    EXPECT_EQ(static_cast<int>(entry & 0x1F), starts[first].day);
    EXPECT_EQ(static_cast<int>((entry >> 5) & 0x3), starts[first].month);
    size_t months = next - first;
    EXPECT_EQ(((entry >> 20) & 0xF) != 0 ? 13u : 12u, months);
    for (size_t m = 0; m < months && m < 13; ++m) {
      long length = starts[first + m + 1].days - starts[first + m].days;
      int bit = static_cast<int>((entry >> (19 - m)) & 1);
      EXPECT_EQ(bit != 0 ? 30 : 29, length) << "month " << m + 1;
    }
  }
}

// Every day of 2000..2099 gives the day that the independent calendar gives.
TEST(LunarDay, EveryDayOfTheRangeMatchesTheIndependentCalendar) {
  std::vector<MonthStart> starts = loadMonthStarts();
  ASSERT_GT(starts.size(), 1200u);
  const long firstNewYear = daysFromCivil(2000, 2, 5);
  size_t current = 0;
  int mismatches = 0;
  for (int year = 2000; year <= 2099; ++year) {
    int yearLength = static_cast<int>(daysFromCivil(year + 1, 1, 1) - daysFromCivil(year, 1, 1));
    for (int yday = 0; yday < yearLength; ++yday) {
      long days = daysFromCivil(year, 1, 1) + yday;
      while (current + 1 < starts.size() && starts[current + 1].days <= days) ++current;
      int expected = days < firstNewYear ? 0 : static_cast<int>(days - starts[current].days + 1);
      int got = hux::internal::lunarDayOf(year, yday);
      if (got != expected && ++mismatches <= 20) {
        ADD_FAILURE() << year << " yday " << yday << ": got " << got << ", expected " << expected;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(LunarDay, TodayFollowsTheLocalDate) {
  // Read the date on both sides so a midnight between them cannot fail this.
  time_t before = time(nullptr);
  int day = hux::TimeStamp::getLunarDay();
  time_t after = time(nullptr);
  std::tm a, b;
  localtime_r(&before, &a);
  localtime_r(&after, &b);
  int first = hux::internal::lunarDayOf(a.tm_year + 1900, a.tm_yday);
  int second = hux::internal::lunarDayOf(b.tm_year + 1900, b.tm_yday);
  EXPECT_TRUE(day == first || day == second) << day;
  EXPECT_GE(day, 1);
  EXPECT_LE(day, 30);
}
