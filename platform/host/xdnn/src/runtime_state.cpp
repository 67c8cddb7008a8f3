// SPDX-License-Identifier: Apache-2.0
#include "runtime_state.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace xdnn_host {
namespace {

// Indexed by EntryId, so the names have to stand in the order of that enum. The macro turns each
// entry of the list into its quoted name and ignores `required`.
constexpr const char* kEntryNames[] = {
#define XDNN_HOST_ENTRY_NAME(name, required) #name,
    XDNN_RUNTIME_ENTRIES(XDNN_HOST_ENTRY_NAME)
#undef XDNN_HOST_ENTRY_NAME
};

// In the order of Kind, whose value is the index.
constexpr const char* kKindNames[kKindCount] = {"net", "session", "tensor", "platform"};

// Constant-initialised: the stand-in adds no load-time constructor. The
// state is made on the first call and never destroyed.
std::atomic<State*> g_state{nullptr};
// Guards only the creation of the state; its use is under State::mutex.
std::mutex g_stateCreation;

// Erasing the owner destroys the object, so `object` dangles afterwards. An object that is not in
// the list changes nothing.
template <typename T>
void eraseOwned(std::vector<std::unique_ptr<T>>& owners, const T* object) {
  owners.erase(std::remove_if(owners.begin(), owners.end(),
                              [object](const std::unique_ptr<T>& p) { return p.get() == object; }),
               owners.end());
}

}  // namespace

const char* entryName(EntryId id) {
  return id >= 0 && id < kEntryCount ? kEntryNames[id] : "?";
}

// kEntryCount means not found. It is one past the end of `failing` and `failCode`, so test for it
// before indexing.
EntryId entryByName(const char* name) {
  if (name == nullptr) return kEntryCount;
  for (int i = 0; i < kEntryCount; ++i) {
    if (strcmp(kEntryNames[i], name) == 0) return static_cast<EntryId>(i);
  }
  return kEntryCount;
}

State::~State() {
  // Sessions go before the objects they point at; the records go last.
  for (auto& net : nets) net->sessions.clear();
  nets.clear();
  tensors.clear();
  platforms.clear();
}

// Ids start at 1 for each kind and are not given out again: after net#1 is removed, the next new
// net is still net#2 or higher. That keeps names in the log distinct even when an address is
// reused.
void State::track(const void* object, Kind kind, bool counted) {
  int k = static_cast<int>(kind);
  objects[object] = ObjectRecord{kind, nextId[k]++, counted};
  if (counted) ++live[k];
}

// Does nothing for an unknown address. The record's own flag decides whether the live count drops,
// which keeps it balanced with track.
void State::untrack(const void* object) {
  auto it = objects.find(object);
  if (it == objects.end()) return;
  if (it->second.counted) --live[static_cast<int>(it->second.kind)];
  objects.erase(it);
}

const ObjectRecord* State::find(const void* object) const {
  auto it = objects.find(object);
  return it == objects.end() ? nullptr : &it->second;
}

// Checks a caller's handle by looking up its address, without dereferencing it, so an unknown
// pointer or an object of another kind gives null. The cast is made only after the kind matches.
Net* State::net(const void* handle) const {
  const ObjectRecord* record = find(handle);
  return record != nullptr && record->kind == Kind::kNet ? static_cast<Net*>(const_cast<void*>(handle)) : nullptr;
}

Session* State::session(const void* handle) const {
  const ObjectRecord* record = find(handle);
  return record != nullptr && record->kind == Kind::kSession ? static_cast<Session*>(const_cast<void*>(handle))
                                                             : nullptr;
}

// Finds tensors made by the caller as well as those inside sessions, since both are tracked as
// kTensor.
Tensor* State::tensor(const void* handle) const {
  const ObjectRecord* record = find(handle);
  return record != nullptr && record->kind == Kind::kTensor ? static_cast<Tensor*>(const_cast<void*>(handle))
                                                            : nullptr;
}

// The net takes ownership, and `raw` is fetched before the move empties the pointer. The session's
// tensors get ids, so handles to them resolve, but they stay out of the live counts: a session
// with one input and one output adds 1 to live sessions and 0 to live tensors.
Session* State::addSession(Net& net, std::unique_ptr<Session> session) {
  if (!session) return nullptr;
  Session* raw = session.get();
  net.sessions.push_back(std::move(session));
  track(raw, Kind::kSession, true);
  for (size_t i = 0; i < raw->inputCount(); ++i) track(raw->input(static_cast<int64_t>(i)), Kind::kTensor, false);
  for (size_t i = 0; i < raw->outputCount(); ++i) track(raw->output(static_cast<int64_t>(i)), Kind::kTensor, false);
  return raw;
}

// The tensors are reached through the session, so their records have to go before the last step
// destroys it. Otherwise `objects` would keep addresses of freed tensors.
void State::removeSession(Net& net, Session* session) {
  for (size_t i = 0; i < session->inputCount(); ++i) untrack(session->input(static_cast<int64_t>(i)));
  for (size_t i = 0; i < session->outputCount(); ++i) untrack(session->output(static_cast<int64_t>(i)));
  untrack(session);
  eraseOwned(net.sessions, session);
}

// Sessions are removed one by one through removeSession, and not just dropped with the net, so
// that their records and live counts go too.
void State::removeNet(Net* net) {
  while (!net->sessions.empty()) removeSession(*net, net->sessions.back().get());
  untrack(net);
  eraseOwned(nets, net);
}

// Every session of every net is told to forget the tensor before it is destroyed, as any of them
// may still refer to it.
void State::removeTensor(Tensor* tensor) {
  for (auto& net : nets) {
    for (auto& session : net->sessions) session->forgetHost(tensor);
  }
  untrack(tensor);
  eraseOwned(tensors, tensor);
}

// Once the state exists, a single acquire load is enough; it pairs with the release store, so a
// thread that sees the pointer also sees the finished object. The second load, under the lock,
// stops two first callers from each making a state.
State& runtimeState() {
  State* state = g_state.load(std::memory_order_acquire);
  if (state != nullptr) return *state;
  std::lock_guard<std::mutex> lock(g_stateCreation);
  state = g_state.load(std::memory_order_relaxed);
  if (state == nullptr) {
    state = new State;
    g_state.store(state, std::memory_order_release);
  }
  return *state;
}

// The quotes tell a null pointer, logged as null, from the text "null".
void Call::appendArg(std::string& out, bool& first, const char* text) {
  separate(out, first);
  if (text == nullptr) {
    out += "null";
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

// A tracked object appears by kind and id, such as net#1, and any other non-null pointer as plain
// ptr. No address enters the log, so a record does not depend on where objects were allocated.
void Call::appendPointer(std::string& out, bool& first, const void* pointer) {
  separate(out, first);
  if (pointer == nullptr) {
    out += "null";
    return;
  }
  const ObjectRecord* record = mState.find(pointer);
  if (record == nullptr) {
    out += "ptr";
    return;
  }
  out += kKindNames[static_cast<int>(record->kind)];
  out += '#';
  out += std::to_string(record->id);
}

void Call::appendInteger(std::string& out, bool& first, long long value) {
  separate(out, first);
  out += std::to_string(value);
}

// Six significant digits at most, so 0.1f is logged as 0.1 even after widening to double. The
// longest such text fits well within 32 characters.
void Call::appendFloat(std::string& out, bool& first, double value) {
  separate(out, first);
  char text[32];
  snprintf(text, sizeof(text), "%g", value);
  out += text;
}

// Runs when the library is finalised (dlclose, or process exit after every
// static destructor): reports what is still alive when asked to. The state
// stays: a thread still running at exit may be inside a call, or call again.
__attribute__((destructor)) static void reportLiveObjects() {
  State* state = g_state.load();
  const char* report = getenv("XAMO_STANDIN_REPORT");
  if (report != nullptr && strcmp(report, "1") == 0) {
    // A null state means no call was ever made, and the counts are then 0. Tensors owned by
    // sessions are not included.
    int nets = state ? state->live[static_cast<int>(Kind::kNet)] : 0;
    int sessions = state ? state->live[static_cast<int>(Kind::kSession)] : 0;
    int tensors = state ? state->live[static_cast<int>(Kind::kTensor)] : 0;
    fprintf(stderr, "libxdnn.so: live nets %d sessions %d tensors %d\n", nets, sessions, tensors);
  }
}

}  // namespace xdnn_host
