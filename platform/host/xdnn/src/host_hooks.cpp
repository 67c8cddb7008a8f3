// SPDX-License-Identifier: Apache-2.0
// The test hooks declared in xdnn_host/xdnn_host.h.
#include <cstdio>

#include "runtime_state.h"
#include "session.h"
#include "xdnn_host/xdnn_host.h"

using xdnn_host::Kind;
using xdnn_host::State;

namespace {

// Lets a test read and steer the runtime's shared state: the call log, injected failures, and
// counts of living objects. Each hook takes the state's mutex before touching that state. Failures
// are set per entry point by name and stay until they are changed or cleared.
int liveCount(Kind kind) {
  State& state = xdnn_host::runtimeState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.live[static_cast<int>(kind)];
}

}  // namespace

extern "C" void xdnn_host_reset_log(void) {
  State& state = xdnn_host::runtimeState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.log.clear();
  // Numbering restarts at 1 only when no object or platform is left, so a number still in use is
  // not given out again.
  if (state.objects.empty() && state.platforms.empty()) {
    for (int& id : state.nextId) id = 1;
  }
}

extern "C" int xdnn_host_call_count(void) {
  State& state = xdnn_host::runtimeState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return static_cast<int>(state.log.size());
}

extern "C" const char* xdnn_host_call(int index) {
  State& state = xdnn_host::runtimeState();
  std::lock_guard<std::mutex> lock(state.mutex);
  // A negative index is sorted out first, since the cast to size_t would turn it into a huge
  // value.
  if (index < 0 || static_cast<size_t>(index) >= state.log.size()) return nullptr;
  // A deque keeps its elements in place as it grows and drops its oldest,
  // so the text stays valid until the record leaves the log.
  return state.log[static_cast<size_t>(index)].c_str();
}

extern "C" void xdnn_host_set_call_log(int enabled) {
  State& state = xdnn_host::runtimeState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.logging = enabled != 0;
}

extern "C" void xdnn_host_fail(const char* entry, int code) {
  // An unknown name gives kEntryCount, one past the last valid slot, so it must be caught before
  // it is used as an index below.
  xdnn_host::EntryId id = xdnn_host::entryByName(entry);
  if (id == xdnn_host::kEntryCount) {
    fprintf(stderr, "libxdnn.so: xdnn_host_fail: no entry point named %s\n", entry ? entry : "(null)");
    return;
  }
  State& state = xdnn_host::runtimeState();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Code 0 switches the failure off for this entry alone; another code switches it on.
  state.failing[id] = code != 0;
  state.failCode[id] = code;
}

extern "C" void xdnn_host_fail_clear(void) {
  State& state = xdnn_host::runtimeState();
  std::lock_guard<std::mutex> lock(state.mutex);
  for (int i = 0; i < xdnn_host::kEntryCount; ++i) {
    state.failing[i] = false;
    state.failCode[i] = 0;
  }
}

extern "C" const char* xdnn_host_session_backend(const void* handle) {
  State& state = xdnn_host::runtimeState();
  std::lock_guard<std::mutex> lock(state.mutex);
  const xdnn_host::Session* session = state.session(handle);
  // An unknown session and one with an empty backend name both give nullptr.
  return session == nullptr || session->backend().empty() ? nullptr : session->backend().c_str();
}

extern "C" int xdnn_host_live_nets(void) { return liveCount(Kind::kNet); }
extern "C" int xdnn_host_live_sessions(void) { return liveCount(Kind::kSession); }
extern "C" int xdnn_host_live_tensors(void) { return liveCount(Kind::kTensor); }
