// SPDX-License-Identifier: Apache-2.0
// The runtime's process-wide state behind one lock: the objects it made
// (with their ids for the call log), the call log, the injected failures.
//
// Every entry point starts with a Call, which takes the lock for the whole
// call, appends the call's record to the log and says whether an injected
// failure answers it.
#ifndef XDNN_HOST_RUNTIME_STATE_H
#define XDNN_HOST_RUNTIME_STATE_H

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "entry_names.h"
#include "net.h"
#include "session.h"
#include "tensor.h"

namespace xdnn_host {

enum class Kind { kNet, kSession, kTensor, kPlatform };
constexpr int kKindCount = 4;

struct Platform {
  int type = 0;
  bool flag = false;
};

struct ObjectRecord {
  Kind kind;
  int id;
  bool counted;  // a caller-owned object that shows in the live counts
};

// The log keeps the latest this many records, so that a process that runs
// for hours (a camera module over thousands of frames) holds a few hundred
// kilobytes of them, not a record of every call.
constexpr size_t kMaxLogRecords = 4096;

struct State {
  std::mutex mutex;
  std::unordered_map<const void*, ObjectRecord> objects;
  int nextId[kKindCount] = {1, 1, 1, 1};
  int live[kKindCount] = {0, 0, 0, 0};

  std::vector<std::unique_ptr<Net>> nets;
  std::vector<std::unique_ptr<Tensor>> tensors;  // made by the caller
  std::vector<std::unique_ptr<Platform>> platforms;

  std::deque<std::string> log;
  bool logging = true;
  bool failing[kEntryCount] = {};
  int failCode[kEntryCount] = {};

  ~State();

  void track(const void* object, Kind kind, bool counted);
  void untrack(const void* object);
  const ObjectRecord* find(const void* object) const;

  Net* net(const void* handle) const;
  Session* session(const void* handle) const;
  Tensor* tensor(const void* handle) const;

  // Makes a session on `net` (tracked with its tensors); null on no memory.
  Session* addSession(Net& net, std::unique_ptr<Session> session);
  void removeSession(Net& net, Session* session);
  void removeNet(Net* net);
  void removeTensor(Tensor* tensor);
};

// The state, made on first use. Callers hold State::mutex while using it.
State& runtimeState();

class Call {
 public:
  template <typename... Args>
  Call(EntryId id, const Args&... args) : mState(runtimeState()), mLock(mState.mutex) {
    if (mState.logging) {
      if (mState.log.size() == kMaxLogRecords) mState.log.pop_front();
      std::string record = entryName(id);
      record += '(';
      bool first = true;
      (appendArg(record, first, args), ...);
      (void)first;
      record += ')';
      mState.log.push_back(std::move(record));
    }
    mFailed = mState.failing[id];
    mCode = mState.failCode[id];
  }

  // An injected failure answers this call with code().
  bool failed() const { return mFailed; }
  int code() const { return mCode; }
  State& state() { return mState; }

 private:
  void separate(std::string& out, bool& first) {
    if (!first) out += ", ";
    first = false;
  }
  void appendArg(std::string& out, bool& first, const char* text);
  void appendArg(std::string& out, bool& first, char* text) { appendArg(out, first, static_cast<const char*>(text)); }
  void appendPointer(std::string& out, bool& first, const void* pointer);
  void appendInteger(std::string& out, bool& first, long long value);
  void appendFloat(std::string& out, bool& first, double value);

  template <typename T>
  void appendArg(std::string& out, bool& first, T* pointer) {
    appendPointer(out, first, static_cast<const void*>(pointer));
  }
  template <typename T, typename = std::enable_if_t<std::is_arithmetic_v<T> || std::is_enum_v<T>>>
  void appendArg(std::string& out, bool& first, const T& value) {
    if constexpr (std::is_floating_point_v<T>) {
      appendFloat(out, first, static_cast<double>(value));
    } else {
      appendInteger(out, first, static_cast<long long>(value));
    }
  }
  void appendArg(std::string& out, bool& first, std::nullptr_t) { appendPointer(out, first, nullptr); }

  State& mState;
  std::unique_lock<std::mutex> mLock;
  bool mFailed = false;
  int mCode = 0;
};

}  // namespace xdnn_host

#endif  // XDNN_HOST_RUNTIME_STATE_H
