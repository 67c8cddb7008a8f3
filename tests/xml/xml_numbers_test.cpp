// SPDX-License-Identifier: Apache-2.0
// The XML reader's own number scans against the C library conversions whose
// rules they keep: strtol for integers (low 32 bits for the int scan),
// strtod and strtof for floating point, on a table of edge cases and on
// random decimals that exercise the exact fast path's rounding.
#include "utils/hux_xml_numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

using hux::internal::scanDecimalInt;
using hux::internal::scanDecimalLong;
using hux::internal::scanDouble;
using hux::internal::scanFloat;

namespace {

// Same value, or both NaN; -0 and +0 differ.
bool sameDouble(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || memcmp(&a, &b, sizeof a) == 0;
}
bool sameFloat(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) || memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

TEST(XmlNumbers, IntegerScansAsStrtolWithTheLowBitsForInt) {
  struct Case {
    const char* text;
    bool read;
    long asLong;
    int asInt;
  } cases[] = {
      {"640", true, 640, 640},
      {"  \t\n\v\f\r-5px", true, -5, -5},
      {"+7", true, 7, 7},
      {"0x10", true, 0, 0},
      {"2147483648", true, 2147483648L, INT32_MIN},
      {"5000000000", true, 5000000000L, 705032704},
      {"9223372036854775807", true, INT64_MAX, -1},
      {"9223372036854775808", true, INT64_MAX, -1},
      {"99999999999999999999", true, INT64_MAX, -1},
      {"-9223372036854775808", true, INT64_MIN, 0},
      {"-99999999999999999999", true, INT64_MIN, 0},
      {"", false, 0, 0},
      {"abc", false, 0, 0},
      {"- 5", false, 0, 0},
      {"+", false, 0, 0},
      {"1.9", true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    long wide = -1;
    int narrow = -1;
    EXPECT_EQ(scanDecimalLong(c.text, wide), c.read);
    EXPECT_EQ(scanDecimalInt(c.text, narrow), c.read);
    if (!c.read) continue;
    EXPECT_EQ(wide, c.asLong);
    EXPECT_EQ(narrow, c.asInt);
    EXPECT_EQ(wide, strtol(c.text, nullptr, 10));
  }
}

TEST(XmlNumbers, FloatingScansAsStrtodAndStrtof) {
  // Plain decimals take the fast path; hexadecimal, infinities, NaN, long
  // mantissas and large exponents go to the C library.
  const char* const texts[] = {
      "1.25",      " 42px",     "-0",        "-0.0e5",   "5.",        ".5",
      "1e",        "1e+",       "1.5e",      "1e22",     "1e23",      "123456789e-22",
      "1e-400",    "1e400",     "0x1.8p1",   "0X1P-2x",  "0x",        "inf",
      "-Infinity", "nan",       "nan(12)",   "3.4028235e38", "3.4028236e38",
      "0.1",       "0.30000000000000004",    "9007199254740993",     "16777217",
      "1234567890123456789",    "12345678901234567890", "0.000000000000000000001",
      "2.2250738585072014e-308", "1e-45",    "7.0e-46",  "+.5e1",     "1,5",
      "1e99999999999999999999", "1e-99999999999999999999", "0e12345", "1e0022",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    double asDouble = -1.0;
    float asFloat = -1.0f;
    ASSERT_TRUE(scanDouble(text, asDouble));
    ASSERT_TRUE(scanFloat(text, asFloat));
    EXPECT_TRUE(sameDouble(asDouble, strtod(text, nullptr))) << asDouble;
    EXPECT_TRUE(sameFloat(asFloat, strtof(text, nullptr))) << asFloat;
  }
  for (const char* noNumber : {"", "abc", ".", "-", "+.", "e5", " ", "in"}) {
    SCOPED_TRACE(noNumber);
    double asDouble = -1.0;
    float asFloat = -1.0f;
    EXPECT_FALSE(scanDouble(noNumber, asDouble));
    EXPECT_FALSE(scanFloat(noNumber, asFloat));
    EXPECT_EQ(asDouble, -1.0) << "untouched";
  }
}

// Random decimals of 1 to 20 digits with a point anywhere and exponents
// around the fast path's limits: every one rounds exactly as the C library
// rounds it.
TEST(XmlNumbers, RandomDecimalsRoundAsTheCLibraryRounds) {
  std::mt19937 engine(2024);
  auto below = [&engine](int n) { return static_cast<int>(engine() % static_cast<uint32_t>(n)); };
  int mismatches = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string text = below(4) == 0 ? "-" : "";
    int digits = 1 + below(20);
    int point = below(digits + 1);
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + below(10));
    }
    if (below(2) == 0) text += "e" + std::to_string(below(61) - 30);
    double asDouble = 0.0;
    float asFloat = 0.0f;
    if (!scanDouble(text.c_str(), asDouble) ||
        !sameDouble(asDouble, strtod(text.c_str(), nullptr))) {
      ADD_FAILURE() << "double " << text;
      ++mismatches;
    }
    if (!scanFloat(text.c_str(), asFloat) || !sameFloat(asFloat, strtof(text.c_str(), nullptr))) {
      ADD_FAILURE() << "float " << text;
      ++mismatches;
    }
    if (mismatches > 10) break;
  }
}
