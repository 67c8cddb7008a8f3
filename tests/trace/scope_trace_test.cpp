// SPDX-License-Identifier: Apache-2.0
// Scoped sections, counters and asynchronous sections through the host
// tracer, for each outcome of the once-per-process trace table: the log lines
// they write. Each test is a process of its own with its settings in the
// environment (see CMakeLists.txt): XAMO_TEST_TRACE_PROPERTY is the value
// given to the trace property before the first trace operation (unset: never
// set), XAMO_TRACE_TAGS and XAMO_TRACE_FILE go to the host tracer (a trace
// file also starts the property at 1, unless XAMO_PROPERTY_FILE sets it). What
// reached the file is checked by trace_file_test.cpp once the process is gone.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "common/log_capture.h"
#include "common/scratch.h"
#include "hux/hux_debug.h"
#include "hux/hux_trace.h"
#include "hux/hux_utils.h"
#include "trace_test_support.h"

using xamo_test::LogCapture;
using xamo_test::LogLine;

namespace {

// Before the first trace operation: no file left from an earlier run, and the
// property as the environment asks.
void prepareProcess() {
  remove(xamo_test::traceFile().c_str());
  if (const char* value = getenv("XAMO_TEST_TRACE_PROPERTY")) {
    hux::setStringProperty(xamo_test::kTraceProperty, value);
  }
}

bool cutilsLoaded() {
  void* handle = dlopen("libcutils.so", RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

// What the process writes on stderr while `work` runs (the host tracer's
// note comes when the first trace operation loads it). Several cases run the
// same test at once, so the file's name carries the pid.
template <typename Work>
std::string stderrDuring(Work work) {
  const std::string path = xamo_test::scratchPath(
      "trace", xamo_test::currentTestName() + "." + std::to_string(getpid()) + ".stderr");
  int captured = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(captured, 0) << path;
  if (captured < 0) return "";
  fflush(stderr);
  int saved = dup(STDERR_FILENO);
  dup2(captured, STDERR_FILENO);
  work();
  fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(captured);
  const std::string text = xamo_test::readFile<std::string>(path);
  remove(path.c_str());
  return text;
}

constexpr const char* kCategoriesOffNote = "leaves the camera (0x400) and HAL (0x800) categories off";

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
  prepareProcess();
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
  if (!xamo_test::traceFile().empty()) {
    EXPECT_NE(access(xamo_test::traceFile().c_str(), F_OK), 0) << "the host tracer was loaded";
  }
}

TEST(ScopeTraceCategoriesOff, LogsBegAndEndAtAnyLogLevelButMakesNoTraceCall) {
  prepareProcess();
  hux::Default::getDebugger()->mLogLevel = 0;
  LogCapture capture;
  // A trace file that will hold nothing says so.
  EXPECT_NE(stderrDuring([] { traceEverything("decode"); }).find(kCategoriesOffNote), std::string::npos);

  std::vector<LogLine> lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  expectBegLine(lines[0], "decode");
  expectEndLine(lines[1], "decode");
  EXPECT_TRUE(cutilsLoaded());
}

TEST(ScopeTraceCategoriesOn, SectionLogsItsDurationInMilliseconds) {
  prepareProcess();
  LogCapture capture;
  const std::string note = stderrDuring([] {
    hux::ScopeTrace section("decode");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  EXPECT_EQ(note.find(kCategoriesOffNote), std::string::npos) << note;
  std::vector<LogLine> lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  expectBegLine(lines[0], "decode");
  // The clock counts microseconds, the line milliseconds.
  double milliseconds = expectEndLine(lines[1], "decode");
  EXPECT_GE(milliseconds, 20.0);
  EXPECT_LT(milliseconds, 20000.0);
}

TEST(ScopeTraceCategoriesOn, NestedSectionsCountersAndAsyncSections) {
  prepareProcess();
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
}

// Quotes, a backslash, control characters, a stray byte and a two-byte
// UTF-8 character.
TEST(ScopeTraceCategoriesOn, AnySectionName) {
  prepareProcess();
  hux::ScopeTrace section(std::string("say \"hi\"\\\n\t") + "\xff" + "\xc3\xa9");
}
