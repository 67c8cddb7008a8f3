// SPDX-License-Identifier: Apache-2.0
// The Debugger setters and their property rules.
#include <gtest/gtest.h>

#include "common/log_capture.h"
#include "hux/hux_debug.h"
#include "hux/hux_utils.h"

using hux::Debugger;
using xamo_test::LogCapture;

// Checks the Debugger setters through the public fields they change: the starting values, how
// levels are read from named properties, and which input leaves a field alone. The property tests
// first put 9 or 7 into the field, values absent from their case tables, so a setter that does
// nothing is noticed.
TEST(DebuggerSettings, DefaultsOfANewInstance) {
  Debugger debugger;
  EXPECT_EQ(debugger.mLogLevel, 3);
  EXPECT_EQ(debugger.mDumpLevel, 0);
  EXPECT_TRUE(debugger.mDumpPath.empty());
  EXPECT_TRUE(debugger.mDumpFilePrefix.empty());
}

// The null check comes first because two null pointers would also compare equal.
TEST(DebuggerSettings, DefaultInstanceIsOneObject) {
  EXPECT_NE(hux::Default::getDebugger(), nullptr);
  EXPECT_EQ(hux::Default::getDebugger(), hux::Default::getDebugger());
}

// The property wins over the level passed in, 2, unless it is unset or -1. Text that is no number
// gives 0, not the fallback.
TEST(DebuggerSettings, SetLogLevelRules) {
  hux::setStringProperty("test.settings.level.minus1", "-1");
  hux::setStringProperty("test.settings.level.five", "5");
  hux::setStringProperty("test.settings.level.text", "verbose");
  struct Case {
    const char* key;
    int expected;
  } cases[] = {
      {"", 2},                           // empty key: the level given
      {"test.settings.level.unset", 2},  // unset property: the level given
      {"test.settings.level.minus1", 2}, // -1 means unset
      {"test.settings.level.five", 5},
      {"test.settings.level.text", 0},   // not a number: fatal only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Debugger debugger;
    debugger.mLogLevel = 9;
    LogCapture capture;
    debugger.setLogLevel(2, c.key);
    EXPECT_EQ(debugger.mLogLevel, c.expected);
    EXPECT_EQ(capture.size(), 0u);
  }
}

// Unlike the log level, -1 is stored as it is, and an unset property overwrites the old 7 with 0.
TEST(DebuggerSettings, SetDumpEnableRules) {
  hux::setStringProperty("test.settings.dump.on", "1");
  hux::setStringProperty("test.settings.dump.neg", "-1");
  Debugger debugger;
  {
    // The enclosing block ends this capture before the loop makes its own, since the destructor
    // clears the log sink.
    LogCapture capture;
    debugger.mDumpLevel = 7;
    debugger.setDumpEnable("");
    EXPECT_EQ(debugger.mDumpLevel, 7);
    EXPECT_EQ(capture.size(), 0u);
  }
  struct Case {
    const char* key;
    int expected;
  } cases[] = {{"test.settings.dump.on", 1}, {"test.settings.dump.neg", -1}, {"test.settings.dump.unset", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    LogCapture capture;
    debugger.mDumpLevel = 7;
    debugger.setDumpEnable(c.key);
    EXPECT_EQ(debugger.mDumpLevel, c.expected);
    // single() returns an empty line unless there is exactly one, so the count is settled first.
    ASSERT_EQ(capture.size(), 1u);
    EXPECT_EQ(capture.single().prio, hux::HUX_PRIO_INFO);
    char expected[128];
    snprintf(expected, sizeof(expected), "this %p mDumpLevel %d", static_cast<void*>(&debugger),
             c.expected);
    EXPECT_EQ(xamo_test::stripHead(capture.single().text), expected);
  }
}

TEST(DebuggerSettings, PathAndPrefixKeepOldValuesOnEmptyText) {
  Debugger debugger;
  debugger.setDumpPath("/data/dump");
  debugger.setDumpFilePrefix("cam");
  debugger.setDumpPath("");
  debugger.setDumpFilePrefix("");
  EXPECT_EQ(debugger.mDumpPath, "/data/dump");
  EXPECT_EQ(debugger.mDumpFilePrefix, "cam");
  // A relative path is stored unchanged.
  debugger.setDumpPath("relative/dir");
  debugger.setDumpFilePrefix("x");
  EXPECT_EQ(debugger.mDumpPath, "relative/dir");
  EXPECT_EQ(debugger.mDumpFilePrefix, "x");
}
