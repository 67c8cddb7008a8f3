// SPDX-License-Identifier: Apache-2.0
// Several threads logging at once through the library and the host writer:
// every line arrives whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/log_capture.h"
#include "hux/hux_debug.h"

namespace {
constexpr int kThreads = 8;
constexpr int kLinesPerThread = 500;
}  // namespace

TEST(LogConcurrency, ParallelLinesReachTheSinkWhole) {
  xamo_test::LogCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLinesPerThread; ++i) {
        HUX_LOG(hux::HUX_PRIO_ERROR, "thread %d line %d %s", t, i, "payload-payload-payload");
        huxAndroidLogPrint(hux::HUX_PRIO_INFO, "Par", "thread %d line %d", t, i);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(2 * kThreads * kLinesPerThread));
  std::map<std::string, int> perTag;
  for (const auto& line : lines) {
    ++perTag[line.tag];
    if (line.tag == "ALGO_BASE") {
      EXPECT_NE(line.text.find("payload-payload-payload"), std::string::npos);
    }
  }
  EXPECT_EQ(perTag["ALGO_BASE"], kThreads * kLinesPerThread);
  EXPECT_EQ(perTag["HUX_Par"], kThreads * kLinesPerThread);
}

// The host writer's own output: lines from many threads appended to one file
// never interleave.
TEST(LogConcurrency, ParallelLinesInTheLogFileNeverInterleave) {
  const char* path = getenv("XAMOLOG_FILE");
  ASSERT_NE(path, nullptr) << "run through ctest, which sets XAMOLOG_FILE";
  ASSERT_EQ(truncate(path, 0), 0);  // the writer appends, so it keeps going at the new end
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLinesPerThread; ++i) {
        huxAndroidLogPrint(hux::HUX_PRIO_WARN, "Par", "T%d-%d|%s|end", t, i,
                           std::string(200, static_cast<char>('a' + t)).c_str());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::ifstream file(path);
  std::string line;
  int whole = 0;
  while (std::getline(file, line)) {
    size_t tag = line.find(" W HUX_Par");
    if (tag == std::string::npos) continue;
    size_t bar = line.find('|');
    ASSERT_NE(bar, std::string::npos) << line;
    char letter = line[bar + 1];
    EXPECT_EQ(line.substr(bar + 1), std::string(200, letter) + "|end") << line;
    ++whole;
  }
  EXPECT_EQ(whole, kThreads * kLinesPerThread);
}

// One thread switches the level while others log: under ThreadSanitizer this
// is the test that the level is never a data race. Every line that passes
// the filter arrives whole, and the lines of each thread keep their order.
TEST(LogConcurrency, LevelChangedWhileThreadsLog) {
  hux::Debugger* debugger = hux::Default::getDebugger();
  const int savedLevel = debugger->mLogLevel;
  xamo_test::LogCapture capture;
  std::atomic<bool> logging{true};
  std::thread switcher([&] {
    for (int i = 0; logging.load(); ++i) debugger->setLogLevel(i % 2 == 0 ? 6 : 0, "");
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLinesPerThread; ++i) {
        HUX_LOG(hux::HUX_PRIO_DEBUG, "thread %d line %d", t, i);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  logging = false;
  switcher.join();
  debugger->setLogLevel(savedLevel, "");

  std::map<int, int> lastLine;
  for (const auto& line : capture.lines()) {
    int t = -1;
    int i = -1;
    ASSERT_EQ(sscanf(xamo_test::stripHead(line.text).c_str(), "thread %d line %d", &t, &i), 2)
        << line.text;
    auto seen = lastLine.find(t);
    if (seen != lastLine.end()) {
      EXPECT_LT(seen->second, i) << line.text;
    }
    lastLine[t] = i;
  }
  EXPECT_EQ(debugger->mLogLevel, savedLevel);
}
