// SPDX-License-Identifier: Apache-2.0
// Threads racing the first use of the trace table, then tracing at once:
// one table, one first-use line, and every thread's sections whole and
// nested in the file. The racing tests are processes of their own, with the
// trace property and the host tracer's settings in the environment; the file
// is read by TraceConcurrencyFile once its writer has exited (see
// CMakeLists.txt).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/log_capture.h"
#include "hux/hux_trace.h"
#include "hux/hux_utils.h"
#include "trace_test_support.h"

using xamo_test::TraceEvent;

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 200;

// Starts `work(thread index)` on every thread at once.
template <typename Work>
void raceThreads(Work work) {
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      work(t);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace

TEST(TraceConcurrency, FirstUseRaceOnADisabledTableWarnsOnce) {
  xamo_test::LogCapture capture;
  raceThreads([](int t) {
    for (int i = 0; i < kRounds; ++i) {
      hux::ScopeTrace section("work");
      hux::ScopeTrace::traceInt64Body("count", i);
    }
  });
  EXPECT_EQ(capture.size(), 1u);
  EXPECT_EQ(capture.count("trace seems not enabled!"), 1u);
}

TEST(TraceConcurrency, ThreadsRacingFirstUseTraceWholeNestedSections) {
  remove(xamo_test::traceFile().c_str());
  hux::setIntProperty(xamo_test::kTraceProperty, 1);
  xamo_test::LogCapture capture;
  raceThreads([](int t) {
    const std::string outer = "outer" + std::to_string(t);
    const std::string inner = "inner" + std::to_string(t);
    for (int i = 0; i < kRounds; ++i) {
      hux::ScopeTrace section(outer);
      hux::ScopeTrace::traceAsyncBegBody("job", t * kRounds + i);
      {
        hux::ScopeTrace nested(inner);
        hux::ScopeTrace::traceInt64Body("count" + std::to_string(t), i);
      }
      hux::ScopeTrace::traceAsyncEndBody("job", t * kRounds + i);
    }
  });
  const size_t lines = static_cast<size_t>(2 * kThreads * kRounds);
  EXPECT_EQ(capture.count("scope trace...Beg"), lines);
  EXPECT_EQ(capture.count("scope trace...End. timecost"), lines);
}

TEST(TraceConcurrencyFile, EveryThreadsSectionsAreWholeAndNested) {
  std::vector<TraceEvent> events =
      xamo_test::workEvents(xamo_test::readTraceEvents(xamo_test::traceFile()));
  ASSERT_EQ(events.size(), static_cast<size_t>(kThreads * kRounds * 7));
  // Per thread: sections nest (every E closes the latest open B of that
  // thread), counters count up, asynchronous ids pair.
  std::map<long, std::vector<std::string>> openSections;
  std::map<long, std::string> threadSuffix;
  std::map<std::string, long> nextCount;
  std::map<std::string, int> asyncIds;
  for (const TraceEvent& event : events) {
    std::vector<std::string>& open = openSections[event.tid];
    if (event.phase == "B") {
      std::string suffix = event.name.substr(5);
      if (threadSuffix.count(event.tid) == 0) threadSuffix[event.tid] = suffix;
      EXPECT_EQ(suffix, threadSuffix[event.tid]) << event.name << " on another thread's id";
      EXPECT_EQ(event.name.substr(0, 5), open.empty() ? "outer" : "inner");
      open.push_back(event.name);
    } else if (event.phase == "E") {
      ASSERT_FALSE(open.empty()) << "E without an open section on thread " << event.tid;
      open.pop_back();
    } else if (event.phase == "C") {
      EXPECT_EQ(std::stol(event.value), nextCount[event.name]++) << event.name;
    } else {
      ++asyncIds[event.phase + event.id];
    }
  }
  EXPECT_EQ(openSections.size(), static_cast<size_t>(kThreads));
  for (const auto& thread : openSections) EXPECT_TRUE(thread.second.empty());
  EXPECT_EQ(asyncIds.size(), static_cast<size_t>(2 * kThreads * kRounds));
  for (const auto& id : asyncIds) EXPECT_EQ(id.second, 1) << id.first;
}
