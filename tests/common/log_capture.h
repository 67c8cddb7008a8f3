// SPDX-License-Identifier: Apache-2.0
// Captures the lines that reach the host log writer, for assertions.
#ifndef XAMO_TESTS_COMMON_LOG_CAPTURE_H
#define XAMO_TESTS_COMMON_LOG_CAPTURE_H

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "xamolog/xamolog.h"

namespace xamo_test {

struct LogLine {
  int prio;
  std::string tag;
  std::string text;
};

// While alive, every log line goes into `lines()` instead of the output.
class LogCapture {
 public:
  LogCapture() { xamolog_set_sink(&LogCapture::receive, this); }
  ~LogCapture() { xamolog_set_sink(nullptr, nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLines;
  }
  size_t size() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLines.size();
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mLines.clear();
  }
  // Lines whose text contains `needle`.
  size_t count(const std::string& needle) const {
    std::lock_guard<std::mutex> lock(mMutex);
    return std::count_if(mLines.begin(), mLines.end(), [&](const LogLine& line) {
      return line.text.find(needle) != std::string::npos;
    });
  }
  // The only line; fails the caller's expectations through an empty line
  // when there is not exactly one.
  LogLine single() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLines.size() == 1 ? mLines.front() : LogLine{-1, "", ""};
  }

 private:
  static void receive(void* user, int prio, const char* tag, const char* text) {
    auto* self = static_cast<LogCapture*>(user);
    std::lock_guard<std::mutex> lock(self->mMutex);
    self->mLines.push_back(LogLine{prio, tag, text});
  }

  mutable std::mutex mMutex;
  std::vector<LogLine> mLines;
};

// The text a log statement writes before the message: "[file:line] ".
inline std::string stripHead(const std::string& text) {
  size_t close = text.find("] ");
  return (text.size() > 0 && text[0] == '[' && close != std::string::npos) ? text.substr(close + 2)
                                                                            : text;
}

}  // namespace xamo_test

#endif  // XAMO_TESTS_COMMON_LOG_CAPTURE_H
