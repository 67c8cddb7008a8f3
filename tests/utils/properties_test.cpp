// SPDX-License-Identifier: Apache-2.0
// Typed system property reads and writes.
#include <gtest/gtest.h>

#include <string>

#include "hux/hux_utils.h"

// A default applies only to an unset key. Stored text is read by its leading number, so "12abc"
// gives 12, and "abc" gives 0 rather than the default 5.
TEST(Properties, IntegerReads) {
  hux::setStringProperty("test.prop.mixed", "12abc");
  hux::setStringProperty("test.prop.text", "abc");
  hux::setStringProperty("test.prop.negative", "-42");
  struct Case {
    const char* key;
    int defaultValue;
    int expected;
  } cases[] = {
      {"test.prop.unset", 17, 17},
      {"test.prop.mixed", 0, 12},
      {"test.prop.text", 5, 0},
      {"test.prop.negative", 0, -42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(hux::getIntProperty(c.key, c.defaultValue), c.expected);
    EXPECT_EQ(hux::getLongProperty(c.key, c.defaultValue), c.expected);
  }
}

TEST(Properties, LongKeepsSixtyFourBits) {
  // 9000000000 needs more than 32 bits; cut to an int anywhere on the way it would come back as
  // 410065408.
  hux::setLongProperty("test.prop.long", 9000000000L);
  EXPECT_EQ(hux::getLongProperty("test.prop.long", 0), 9000000000L);
  // The default must keep its full width too, not just a stored value.
  EXPECT_EQ(hux::getLongProperty("test.prop.long.unset", -9000000000L), -9000000000L);
}

TEST(Properties, FloatReadsPassTheDefaultThroughSixDecimals) {
  EXPECT_FLOAT_EQ(hux::getFloatProperty("test.prop.float.unset", 0.25f), 0.25f);
  // With six decimals 0.0000001 becomes "0.000000" and reads back as 0, while 0.25 survives as
  // "0.250000".
  EXPECT_EQ(hux::getFloatProperty("test.prop.float.unset", 0.0000001f), 0.0f);
  hux::setFloatProperty("test.prop.float", 1.5f);
  EXPECT_EQ(hux::getStringProperty("test.prop.float", ""), "1.500000");
  EXPECT_FLOAT_EQ(hux::getFloatProperty("test.prop.float", 0.0f), 1.5f);
}

TEST(Properties, SetThenGet) {
  hux::setIntProperty("test.prop.int", 7);
  EXPECT_EQ(hux::getIntProperty("test.prop.int", 0), 7);
  hux::setStringProperty("test.prop.string", "hello");
  EXPECT_EQ(hux::getStringProperty("test.prop.string", "x"), "hello");
}

// Unlike "abc", which the integer read turns into 0, an empty value yields the caller's default.
TEST(Properties, EmptyValueReadsAsUnset) {
  hux::setStringProperty("test.prop.empty", "");
  EXPECT_EQ(hux::getStringProperty("test.prop.empty", "fallback"), "fallback");
  EXPECT_EQ(hux::getIntProperty("test.prop.empty", 4), 4);
}

TEST(Properties, ValuesKeepThePlatformLimitOf91Characters) {
  const std::string fits(91, 'v');
  hux::setStringProperty("test.prop.limit", fits);
  EXPECT_EQ(hux::getStringProperty("test.prop.limit", ""), fits);
  hux::setStringProperty("test.prop.limit", std::string(92, 'w'));  // refused, old value stays
  // Comparing with the old text tells refusal from truncation, which would have left 91 'w'
  // characters.
  EXPECT_EQ(hux::getStringProperty("test.prop.limit", ""), fits);
}
