// SPDX-License-Identifier: Apache-2.0
// Per-entry call counts, the text of each entry's last call and failures
// armed by tests: the state behind a stand-in's test hooks.
#ifndef XAMO_HOST_CALL_RECORDER_H
#define XAMO_HOST_CALL_RECORDER_H

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace xamo_host {

class CallRecorder {
 public:
  // Counts a call of `entry` and keeps "entry(args)" as its last call, the
  // arguments formatted from `fmt`. Returns true, with the armed status in
  // `failure`, when a test asked this call to fail.
  bool record(const char* entry, int* failure, const char* fmt, ...)
      __attribute__((format(printf, 4, 5)));

  int calls(const char* entry) const;
  // Copies the last call's text into `text` (cut to capacity - 1); returns
  // its full length, or -1 when `entry` was not called.
  int lastCall(const char* entry, char* text, size_t capacity) const;
  // The next `times` calls of `entry` fail with `status` (times <= 0 disarms).
  void failNext(const char* entry, int times, int status);
  // Forgets counts, last calls and armed failures.
  void reset();

 private:
  // Fixed storage, so that recording a call allocates only on an entry's
  // first call.
  struct Entry {
    int calls = 0;
    int lastLength = 0;
    char last[512] = {};
    int failTimes = 0;
    int failStatus = 0;
  };
  Entry& entryFor(const char* entry);  // under mMutex

  mutable std::mutex mMutex;
  std::map<std::string, Entry, std::less<>> mEntries;
};

}  // namespace xamo_host

#endif  // XAMO_HOST_CALL_RECORDER_H
