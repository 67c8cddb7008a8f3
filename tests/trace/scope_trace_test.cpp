// Scoped sections, counters and asynchronous sections through the host
// tracer, for each outcome of the once-per-process trace table. Every
// scenario runs in its own child process.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/log_capture.h"
#include "hux/hux_debug.h"
#include "hux/hux_trace.h"
#include "hux/hux_utils.h"
#include "trace_test_support.h"

using xamo_test::LogCapture;
using xamo_test::LogLine;
using xamo_test::TraceEvent;

namespace {

bool cutilsLoaded() {
  void* handle = dlopen("libcutils.so", RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

// Every kind of trace operation once.
void traceEverything(const char* sectionName) {
  hux::ScopeTrace section(sectionName);
  hux::ScopeTrace::traceInt64Body("frames", 3);
  hux::ScopeTrace::traceAsyncBegBody("upload", 1);
  hux::ScopeTrace::traceAsyncEndBody("upload", 1);
}

void expectBegLine(const LogLine& line, const std::string& name) {
  EXPECT_EQ(line.prio, hux::HUX_PRIO_INFO);
  EXPECT_EQ(line.tag, "HUX_Trace");
  EXPECT_EQ(line.text, name + " scope trace...Beg");
}

// Checks the End line and returns the milliseconds it shows (-1 when it is
// not "<name> scope trace...End. timecost <digits>.<2 digits> ms").
double expectEndLine(const LogLine& line, const std::string& name) {
  EXPECT_EQ(line.prio, hux::HUX_PRIO_INFO);
  EXPECT_EQ(line.tag, "HUX_Trace");
  const std::string head = name + " scope trace...End. timecost ";
  const std::string tail = " ms";
  const std::string& text = line.text;
  bool shaped = text.size() > head.size() + tail.size() && text.rfind(head, 0) == 0 &&
                text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  const std::string number =
      shaped ? text.substr(head.size(), text.size() - head.size() - tail.size()) : "";
  const size_t dot = number.find('.');
  shaped = shaped && dot != std::string::npos && dot > 0 && number.size() - dot == 3 &&
           number.find_first_not_of("0123456789.") == std::string::npos &&
           number.find('.', dot + 1) == std::string::npos;
  if (!shaped) {
    ADD_FAILURE() << "not an End line of " << name << ": " << text;
    return -1;
  }
  return std::stod(number);
}

}  // namespace

TEST(ScopeTraceDisabled, WarnsOnceAndStaysSilentEvenWhenThePropertyIsSetLater) {
  struct Case {
    const char* label;
    const char* property;  // null: never set
  } cases[] = {{"unset", nullptr}, {"zero", "0"}, {"text", "on"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string traceFile = xamo_test::traceFilePath(std::string("disabled_") + c.label);
    remove(traceFile.c_str());
    xamo_test::runInChild([&] {
      setenv("XAMO_TRACE_FILE", traceFile.c_str(), 1);
      setenv("XAMO_TRACE_TAGS", "c00", 1);
      if (c.property != nullptr) hux::setStringProperty(xamo_test::kTraceProperty, c.property);
      LogCapture capture;
      traceEverything("decode");
      traceEverything("decode");
      hux::setIntProperty(xamo_test::kTraceProperty, 1);
      traceEverything("decode");

      LogLine line = capture.single();
      EXPECT_EQ(line.prio, hux::HUX_PRIO_WARN);
      EXPECT_EQ(line.tag, "ALGO_BASE");
      EXPECT_EQ(xamo_test::stripHead(line.text),
                "trace seems not enabled! please setprop vendor.xamo.algo.trace 1");
      EXPECT_EQ(line.text.rfind("[hux_trace.cpp:", 0), 0u) << line.text;
      EXPECT_FALSE(cutilsLoaded()) << "the tracer library was opened while tracing is off";
    });
    EXPECT_NE(access(traceFile.c_str(), F_OK), 0) << "the host tracer was loaded";
  }
}

TEST(ScopeTraceCategoriesOff, LogsBegAndEndAtAnyLogLevelButMakesNoTraceCall) {
  // Bits 10 (camera) and 11 (HAL) are the only ones that count.
  const char* masks[] = {nullptr, "0", "fffffffffffff3ff"};
  for (const char* mask : masks) {
    SCOPED_TRACE(mask != nullptr ? mask : "XAMO_TRACE_TAGS unset");
    const std::string traceFile = xamo_test::traceFilePath("categories_off");
    xamo_test::runInChild([&] {
      xamo_test::enableTracing(traceFile, mask);
      hux::Default::getDebugger()->mLogLevel = 0;
      LogCapture capture;
      traceEverything("decode");

      std::vector<LogLine> lines = capture.lines();
      ASSERT_EQ(lines.size(), 2u);
      expectBegLine(lines[0], "decode");
      expectEndLine(lines[1], "decode");
      EXPECT_TRUE(cutilsLoaded());
    });
    std::vector<TraceEvent> events = xamo_test::readTraceEvents(traceFile);
    EXPECT_FALSE(events.empty()) << "the host tracer did not write its file";
    EXPECT_TRUE(xamo_test::workEvents(events).empty());
  }
}

TEST(ScopeTraceCategoriesOn, SectionBecomesOneBeginAndOneEndWithItsDuration) {
  for (const char* mask : {"400", "0x800"}) {
    SCOPED_TRACE(mask);
    const std::string traceFile = xamo_test::traceFilePath("categories_on");
    xamo_test::runInChild([&] {
      xamo_test::enableTracing(traceFile, mask);
      LogCapture capture;
      {
        hux::ScopeTrace section("decode");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      std::vector<LogLine> lines = capture.lines();
      ASSERT_EQ(lines.size(), 2u);
      expectBegLine(lines[0], "decode");
      // The clock is in microseconds and the line in milliseconds.
      double milliseconds = expectEndLine(lines[1], "decode");
      EXPECT_GE(milliseconds, 20.0);
      EXPECT_LT(milliseconds, 20000.0);
    });
    std::vector<TraceEvent> events = xamo_test::workEvents(xamo_test::readTraceEvents(traceFile));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].phase, "B");
    EXPECT_EQ(events[0].name, "decode");
    EXPECT_EQ(events[1].phase, "E");
    EXPECT_EQ(events[0].tid, events[1].tid);
    EXPECT_NE(events[0].pid, static_cast<long>(getpid()));
    EXPECT_GE(events[1].ts - events[0].ts, 20000.0);
  }
}

TEST(ScopeTraceCategoriesOn, NestedSectionsCountersAndAsyncSectionsReachTheFileInOrder) {
  const std::string traceFile = xamo_test::traceFilePath("nested");
  xamo_test::runInChild([&] {
    xamo_test::enableTracing(traceFile, "c00");
    LogCapture capture;
    {
      hux::ScopeTrace outer("frame");
      hux::ScopeTrace::traceInt64Body("bytes", 5000000000L);
      hux::ScopeTrace::traceInt64Body("bias", -7);
      {
        hux::ScopeTrace inner("denoise");
        hux::ScopeTrace::traceAsyncBegBody("upload", 42);
      }
      hux::ScopeTrace::traceAsyncBegBody("upload", -1);
      hux::ScopeTrace::traceAsyncEndBody("upload", 42);
      // An asynchronous section may end on another thread.
      std::thread([] { hux::ScopeTrace::traceAsyncEndBody("upload", -1); }).join();
    }
    std::vector<LogLine> lines = capture.lines();
    ASSERT_EQ(lines.size(), 4u);
    expectBegLine(lines[0], "frame");
    expectBegLine(lines[1], "denoise");
    expectEndLine(lines[2], "denoise");
    expectEndLine(lines[3], "frame");
  });

  std::vector<TraceEvent> events = xamo_test::workEvents(xamo_test::readTraceEvents(traceFile));
  struct Expected {
    const char* phase;
    const char* name;
    const char* id;
    const char* value;
    bool otherThread;
  } expected[] = {
      {"B", "frame", "-", "-", false},      {"C", "bytes", "-", "5000000000", false},
      {"C", "bias", "-", "-7", false},      {"B", "denoise", "-", "-", false},
      {"b", "upload", "42", "-", false},    {"E", "-", "-", "-", false},
      {"b", "upload", "-1", "-", false},    {"e", "upload", "42", "-", false},
      {"e", "upload", "-1", "-", true},     {"E", "-", "-", "-", false},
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

TEST(ScopeTraceCategoriesOn, AnySectionNameLeavesTheFileValid) {
  const std::string traceFile = xamo_test::traceFilePath("names");
  const std::string name = std::string("say \"hi\"\\\n\t") + "\xff" + "\xc3\xa9";
  xamo_test::runInChild([&] {
    xamo_test::enableTracing(traceFile, "c00");
    hux::ScopeTrace section(name);
  });
  std::vector<TraceEvent> events = xamo_test::workEvents(xamo_test::readTraceEvents(traceFile));
  ASSERT_EQ(events.size(), 2u);
  // As Python writes it back: escapes kept, the stray byte replaced.
  EXPECT_EQ(events[0].name, "say \\\"hi\\\"\\\\\\n\\t\\ufffd\\u00e9");
}
