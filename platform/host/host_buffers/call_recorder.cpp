// SPDX-License-Identifier: Apache-2.0
#include "call_recorder.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace xamo_host {

// Keeps one state record per entry name under a single mutex: record counts the call, stores its
// text and uses up an armed failure, while the other methods read, arm or clear that state.
// entryFor creates a missing record and expects its caller to hold mMutex. The reference it
// returns points into a map node, so it stays valid until reset clears the map.
CallRecorder::Entry& CallRecorder::entryFor(const char* entry) {
  auto found = mEntries.find(entry);
  if (found != mEntries.end()) return found->second;
  return mEntries.emplace(entry, Entry()).first->second;
}

bool CallRecorder::record(const char* entry, int* failure, const char* fmt, ...) {
  char args[400];
  va_list list;
  va_start(list, fmt);
  vsnprintf(args, sizeof(args), fmt, list);
  va_end(list);

  std::lock_guard<std::mutex> lock(mMutex);
  Entry& state = entryFor(entry);
  ++state.calls;
  int length = snprintf(state.last, sizeof(state.last), "%s(%s)", entry, args);
  state.lastLength = length > 0 ? length : 0;
  // After failNext(entry, 2, s) the next two calls return true with s; failTimes is then 0 and
  // later calls pass.
  if (state.failTimes <= 0) return false;
  --state.failTimes;
  if (failure != nullptr) *failure = state.failStatus;
  return true;
}

int CallRecorder::calls(const char* entry) const {
  std::lock_guard<std::mutex> lock(mMutex);
  auto found = mEntries.find(entry != nullptr ? entry : "");
  return found == mEntries.end() ? 0 : found->second.calls;
}

int CallRecorder::lastCall(const char* entry, char* text, size_t capacity) const {
  std::lock_guard<std::mutex> lock(mMutex);
  auto found = mEntries.find(entry != nullptr ? entry : "");
  // failNext also creates a record, with calls still 0, so finding one does not prove the entry
  // was called.
  if (found == mEntries.end() || found->second.calls == 0) return -1;
  if (text != nullptr && capacity > 0) snprintf(text, capacity, "%s", found->second.last);
  return found->second.lastLength;
}

void CallRecorder::failNext(const char* entry, int times, int status) {
  std::lock_guard<std::mutex> lock(mMutex);
  Entry& state = entryFor(entry != nullptr ? entry : "");
  state.failTimes = times > 0 ? times : 0;
  state.failStatus = status;
}

void CallRecorder::reset() {
  std::lock_guard<std::mutex> lock(mMutex);
  mEntries.clear();
}

}  // namespace xamo_host
