// SPDX-License-Identifier: Apache-2.0
// What the processes of scope_trace_test.cpp left in their trace files, read
// back through Python's json module after they exited (which is when the host
// tracer completes the file). XAMO_TRACE_FILE names the file to read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trace_test_support.h"

using xamo_test::TraceEvent;

namespace {

std::vector<TraceEvent> workEventsOfThisTrace() {
  return xamo_test::workEvents(xamo_test::readTraceEvents(xamo_test::traceFile()));
}

}  // namespace

TEST(TraceFile, HoldsNoWorkEvents) {
  std::vector<TraceEvent> events = xamo_test::readTraceEvents(xamo_test::traceFile());
  EXPECT_FALSE(events.empty()) << "the host tracer did not write its file";
  EXPECT_TRUE(xamo_test::workEvents(events).empty());
}

TEST(TraceFile, OneSectionWithItsDuration) {
  std::vector<TraceEvent> events = workEventsOfThisTrace();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].phase, "B");
  EXPECT_EQ(events[0].name, "decode");
  EXPECT_EQ(events[1].phase, "E");
  EXPECT_EQ(events[0].tid, events[1].tid);
  EXPECT_GE(events[1].ts - events[0].ts, 20000.0) << "the section slept 20 ms";
}

TEST(TraceFile, NestedSectionsCountersAndAsyncSectionsInOrder) {
  std::vector<TraceEvent> events = workEventsOfThisTrace();
  struct Expected {
    const char* phase;
    const char* name;
    const char* id;
    const char* value;
    bool otherThread;
  } expected[] = {
      {"B", "frame", "-", "-", false},   {"C", "bytes", "-", "5000000000", false},
      {"C", "bias", "-", "-7", false},   {"B", "denoise", "-", "-", false},
      {"b", "upload", "42", "-", false}, {"E", "-", "-", "-", false},
      {"b", "upload", "-1", "-", false}, {"e", "upload", "42", "-", false},
      {"e", "upload", "-1", "-", true},  {"E", "-", "-", "-", false},
  };
  ASSERT_EQ(events.size(), sizeof(expected) / sizeof(expected[0]));
  const long mainThread = events[0].tid;
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE("event " + std::to_string(i));
    EXPECT_EQ(events[i].phase, expected[i].phase);
    EXPECT_EQ(events[i].name, expected[i].name);
    EXPECT_EQ(events[i].id, expected[i].id);
    EXPECT_EQ(events[i].value, expected[i].value);
    EXPECT_EQ(events[i].tid != mainThread, expected[i].otherThread);
    EXPECT_EQ(events[i].pid, events[0].pid);
    if (i > 0) {
      EXPECT_GE(events[i].ts, events[i - 1].ts);
    }
  }
}

TEST(TraceFile, NameKeptWithItsEscapes) {
  std::vector<TraceEvent> events = workEventsOfThisTrace();
  ASSERT_EQ(events.size(), 2u);
  // As Python writes it back: escapes kept, the stray byte replaced.
  EXPECT_EQ(events[0].name, "say \\\"hi\\\"\\\\\\n\\t\\ufffd\\u00e9");
}
