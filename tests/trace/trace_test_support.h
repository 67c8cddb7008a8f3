// SPDX-License-Identifier: Apache-2.0
// Helpers of the trace tests: reading the host tracer's file back through
// Python's json module. The file is complete only once the process that
// wrote it has exited, so a test that writes a trace and the test that reads
// it are two processes (a ctest fixture pair, see CMakeLists.txt).
#ifndef XAMO_TESTS_TRACE_TRACE_TEST_SUPPORT_H
#define XAMO_TESTS_TRACE_TRACE_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace xamo_test {

constexpr const char* kTraceProperty = "vendor.xamo.algo.trace";

// The trace file this process writes or reads: XAMO_TRACE_FILE, set by ctest.
inline std::string traceFile() {
  const char* path = getenv("XAMO_TRACE_FILE");
  return path != nullptr ? path : "";
}

struct TraceEvent {
  std::string phase;
  long pid = 0;
  long tid = 0;
  std::string name;   // as a JSON string literal, quotes removed; "-" when absent
  std::string id;     // "-" when absent
  std::string value;  // counter value, thread or process name literal, or "-"
  double ts = 0;
};

// The file's events in file order, as loaded by Python's json module. Fails
// the caller (and returns nothing) when the file is not a valid trace.
inline std::vector<TraceEvent> readTraceEvents(const std::string& traceFile) {
  std::string command = "python3 " XAMO_SOURCE_DIR "/tests/trace/trace_events.py '" + traceFile + "'";
  std::vector<TraceEvent> events;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return events;
  }
  std::string output;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0) output.append(chunk, got);
  int status = pclose(pipe);
  if (status != 0) {
    ADD_FAILURE() << traceFile << " is not a valid trace (see the checker's reason above)";
    return {};
  }
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    TraceEvent event;
    std::string pid, tid, ts;
    std::getline(fields, event.phase, '\t');
    std::getline(fields, pid, '\t');
    std::getline(fields, tid, '\t');
    std::getline(fields, event.name, '\t');
    std::getline(fields, event.id, '\t');
    std::getline(fields, event.value, '\t');
    std::getline(fields, ts, '\t');
    if (event.name.size() >= 2 && event.name.front() == '"') {
      event.name = event.name.substr(1, event.name.size() - 2);
    }
    event.pid = std::stol(pid);
    event.tid = std::stol(tid);
    event.ts = std::stod(ts);
    events.push_back(event);
  }
  return events;
}

// The events that record work (sections and counters), without the
// process and thread names.
inline std::vector<TraceEvent> workEvents(const std::vector<TraceEvent>& events) {
  std::vector<TraceEvent> work;
  for (const TraceEvent& event : events) {
    if (event.phase != "M") work.push_back(event);
  }
  return work;
}

}  // namespace xamo_test

#endif  // XAMO_TESTS_TRACE_TRACE_TEST_SUPPORT_H
