// SPDX-License-Identifier: Apache-2.0
// Filtering, cutting and the exact text of log and check lines.
#include <gtest/gtest.h>

#include <string>

#include "common/log_capture.h"
#include "hux/hux_debug.h"

using hux::Default;
using xamo_test::LogCapture;

namespace {

// Logs through the filtered calls, the unfiltered ones and the check macro, then compares the
// captured priority, tag and text with exact values. The level belongs to the one debugger that
// Default::getDebugger() returns, so it outlives a test; the fixture saves it first and restores
// it afterwards, even when a fatal assertion ends the body early. A test that depends on the level
// sets it before it logs.
class LogOutput : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = Default::getDebugger()->mLogLevel; }
  void TearDown() override { Default::getDebugger()->mLogLevel = saved_; }
  int saved_ = 3;
};

// HUX_CHECK leaves this function with its second argument when the condition is false: 5 gives 0,
// -1 gives 3. The condition's source text ends up in the log line, so renaming value changes what
// FailedCheckWritesOneExactErrorLineAndReturns must expect.
int checkedOperation(int value) {
  HUX_CHECK(value > 0, 3);
  return 0;
}

}  // namespace

TEST_F(LogOutput, FilterTableForEveryLevelAndPriority) {
  for (int level = -3; level <= 7; ++level) {
    for (int prio = 2; prio <= 7; ++prio) {
      SCOPED_TRACE("level " + std::to_string(level) + " prio " + std::to_string(prio));
      Default::getDebugger()->mLogLevel = level;
      LogCapture capture;
      int result = Default::logger(prio, "ALGO_BASE", "line %d", prio);
      // Priority 7 passes from level 0 up and priority 2 only from level 5 up, so the loops cover
      // levels that drop everything (-3 to -1) and levels that drop nothing (5 to 7).
      bool written = level >= 7 - prio;
      ASSERT_EQ(capture.size(), written ? 1u : 0u);
      if (written) {
        EXPECT_EQ(capture.single().prio, prio);
        EXPECT_EQ(capture.single().tag, "ALGO_BASE");
        EXPECT_EQ(capture.single().text, "line " + std::to_string(prio));
        EXPECT_GT(result, 0);
      } else {
        EXPECT_EQ(result, 0);
      }
    }
  }
}

TEST_F(LogOutput, DefaultLevelWritesInfoAndDropsDebug) {
  Default::getDebugger()->mLogLevel = 3;
  LogCapture capture;
  HUX_LOG(hux::HUX_PRIO_INFO, "info %d", 1);
  HUX_LOG(hux::HUX_PRIO_DEBUG, "debug %d", 2);
  ASSERT_EQ(capture.size(), 1u);
  EXPECT_EQ(capture.single().tag, "ALGO_BASE");
  // "[<base name>:<line>] " then the message.
  EXPECT_EQ(capture.single().text.rfind("[log_output_test.cpp:", 0), 0u) << capture.single().text;
  EXPECT_EQ(xamo_test::stripHead(capture.single().text), "info 1");
}

TEST_F(LogOutput, FilteredLineDoesNotEvaluateItsArguments) {
  Default::getDebugger()->mLogLevel = 0;
  int evaluations = 0;
  LogCapture capture;
  // The increment shows whether the macro tests the level before it touches the arguments; a plain
  // function call would already have raised the count to 1.
  HUX_LOG(hux::HUX_PRIO_ERROR, "%d", ++evaluations);
  EXPECT_EQ(evaluations, 0);
  EXPECT_EQ(capture.size(), 0u);
}

TEST_F(LogOutput, MessagesAreCutAtTheirBufferSizes) {
  Default::getDebugger()->mLogLevel = 3;
  // Longer than both limits, so each of the two calls has to cut it, and at a different length.
  const std::string longText(3000, 'x');
  LogCapture capture;
  Default::logger(hux::HUX_PRIO_ERROR, "ALGO_BASE", "%s", longText.c_str());
  huxAndroidLogPrint(hux::HUX_PRIO_ERROR, "Trace", "%s", longText.c_str());
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, std::string(1023, 'x'));
  EXPECT_EQ(lines[1].text, std::string(2047, 'x'));
}

// The limit counts the caller's tag without the HUX_ prefix, so the longest result has 4 + 27 = 31
// characters; the 27-character row is the last that is kept whole.
TEST_F(LogOutput, PrefixedTagIsCutAfter27Characters) {
  const std::string tag40(40, 't');
  struct Case {
    std::string tag;
    std::string expected;
  } cases[] = {
      {"Trace", "HUX_Trace"},
      {"", "HUX_"},
      {std::string(27, 't'), "HUX_" + std::string(27, 't')},
      {tag40, "HUX_" + std::string(27, 't')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    LogCapture capture;
    huxAndroidLogPrint(hux::HUX_PRIO_INFO, c.tag.c_str(), "text");
    EXPECT_EQ(capture.single().tag, c.expected);
  }
}

TEST_F(LogOutput, HuxAndroidLogPrintIgnoresTheLevel) {
  for (int level : {-1, 0, 3}) {
    SCOPED_TRACE(level);
    Default::getDebugger()->mLogLevel = level;
    LogCapture capture;
    huxAndroidLogPrint(hux::HUX_PRIO_VERBOSE, "Trace", "v %s", "line");
    ASSERT_EQ(capture.size(), 1u);
    EXPECT_EQ(capture.single().prio, hux::HUX_PRIO_VERBOSE);
    EXPECT_EQ(capture.single().tag, "HUX_Trace");
    EXPECT_EQ(capture.single().text, "v line");
  }
}

TEST_F(LogOutput, FailedCheckWritesOneExactErrorLineAndReturns) {
  Default::getDebugger()->mLogLevel = 3;
  LogCapture capture;
  EXPECT_EQ(checkedOperation(5), 0);
  EXPECT_EQ(capture.size(), 0u);
  EXPECT_EQ(checkedOperation(-1), 3);
  ASSERT_EQ(capture.size(), 1u);
  EXPECT_EQ(capture.single().prio, hux::HUX_PRIO_ERROR);
  const std::string& text = capture.single().text;
  EXPECT_EQ(text.rfind("[log_output_test.cpp:", 0), 0u) << text;
  EXPECT_EQ(xamo_test::stripHead(text), "check cond 'value > 0' failed!");
}

TEST_F(LogOutput, PrintLogPassesLinesThroughUnfiltered) {
  hux::Debugger other;
  // Both debuggers stand at a level that would drop even priority 7, so the line could not appear
  // if printLog consulted either of them.
  other.mLogLevel = -5;
  Default::getDebugger()->mLogLevel = -5;
  LogCapture capture;
  other.printLog(hux::HUX_PRIO_VERBOSE, "MYTAG", "raw text");
  ASSERT_EQ(capture.size(), 1u);
  EXPECT_EQ(capture.single().tag, "MYTAG");
  EXPECT_EQ(capture.single().text, "raw text");
}
