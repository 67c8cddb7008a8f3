// SPDX-License-Identifier: Apache-2.0
// The test hooks of the host stand-ins (call logs, failure injection, live
// counts), reached through the loader by name. Tests do not link a stand-in:
// opening it by the name the library uses yields the very copy the library
// opened, and a test can still see whether the library opened it at all.
#ifndef XAMO_TESTS_COMMON_STANDIN_HOOKS_H
#define XAMO_TESTS_COMMON_STANDIN_HOOKS_H

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace xamo_test {

constexpr const char* kMemPoolLib = "libxamo.mempool.so";
constexpr const char* kPlatformCommonLib = "libxamo_platform_common.so";
constexpr const char* kRuntimeLib = "libxdnn.so";

// What a hook lookup does with a stand-in that is not loaded yet.
enum class IfNotLoaded {
  Missing,  // the hook is missing: the test sees what the library opened
  Load,     // open it (for good), as the library will open the same copy
};

// True when `library` is loaded in this process.
inline bool isLoaded(const char* library) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

// Address of `name` in `library`, null when either is missing. A library
// found loaded stays loaded through the library's own tables; one opened
// here stays open for good.
template <typename Fn>
Fn findHook(const char* library, const std::string& name, IfNotLoaded how = IfNotLoaded::Missing) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
  const bool opened = handle == nullptr && how == IfNotLoaded::Load;
  if (opened) handle = dlopen(library, RTLD_NOW);
  if (handle == nullptr) return nullptr;
  void* address = dlsym(handle, name.c_str());
  if (!opened) dlclose(handle);
  return reinterpret_cast<Fn>(address);
}

// Loads `library` and finds its hook `name`; says on stderr what is missing
// (the hook sets' ready() then fails the test). Free of the test framework,
// so probes that run after main can use the hooks too.
template <typename Fn>
Fn boundHook(const char* library, const char* name) {
  Fn hook = findHook<Fn>(library, name, IfNotLoaded::Load);
  if (hook == nullptr) {
    const char* why = dlerror();
    fprintf(stderr, "%s: hook %s missing (%s)\n", library, name, why != nullptr ? why : "no symbol");
  }
  return hook;
}

// The hooks both memory stand-ins share, under their own prefixes. Each
// accessor returns -1 (or "<no hook>") when the stand-in is not loaded.
class StandIn {
 public:
  static StandIn memPool(IfNotLoaded how = IfNotLoaded::Missing) {
    return StandIn(kMemPoolLib, "xamo_mempool_host_", how);
  }
  static StandIn platformCommon(IfNotLoaded how = IfNotLoaded::Missing) {
    return StandIn(kPlatformCommonLib, "xamo_platform_common_host_", how);
  }

  // A counting hook without arguments, e.g. "outstanding_handlers".
  int count(const char* hook) const {
    auto fn = findHook<int (*)()>(mLibrary, mPrefix + hook, mHow);
    return fn != nullptr ? fn() : -1;
  }
  int calls(const char* entry) const {
    auto fn = findHook<int (*)(const char*)>(mLibrary, mPrefix + "calls", mHow);
    return fn != nullptr ? fn(entry) : -1;
  }
  // Text of the entry's last call; "" when it was not called.
  std::string lastCall(const char* entry) const {
    auto fn = findHook<int (*)(const char*, char*, size_t)>(mLibrary, mPrefix + "last_call", mHow);
    if (fn == nullptr) return "<no hook>";
    char text[512];
    return fn(entry, text, sizeof(text)) < 0 ? std::string() : std::string(text);
  }
  bool failNext(const char* entry, int times, int status) const {
    auto fn = findHook<void (*)(const char*, int, int)>(mLibrary, mPrefix + "fail_next", mHow);
    if (fn != nullptr) fn(entry, times, status);
    return fn != nullptr;
  }
  // Zeroes the call counts and forgets the last calls.
  bool resetCalls() const {
    auto fn = findHook<void (*)()>(mLibrary, mPrefix + "reset_calls", mHow);
    if (fn != nullptr) fn();
    return fn != nullptr;
  }

 private:
  StandIn(const char* library, const char* prefix, IfNotLoaded how)
      : mLibrary(library), mPrefix(prefix), mHow(how) {}

  const char* mLibrary;
  std::string mPrefix;
  IfNotLoaded mHow;
};

// The inference runtime's hooks, bound once.
class RuntimeHooks {
 public:
  static RuntimeHooks& get() {
    static RuntimeHooks hooks;
    return hooks;
  }

  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    for (int i = 0; i < callCount(); ++i) out.emplace_back(call(i));
    return out;
  }
  // Calls whose record starts with `prefix` ("xdnnSessionRun(" and the like).
  int countCalls(const std::string& prefix) const {
    int n = 0;
    for (const std::string& c : calls()) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  bool ready() const {
    return resetLog && callCount && call && setCallLog && fail && failClear && liveNets &&
           liveSessions && liveTensors;
  }
  bool nothingAlive() const { return liveNets() == 0 && liveSessions() == 0 && liveTensors() == 0; }

  using Action = void (*)();
  using Count = int (*)();
  Action resetLog = hook<Action>("reset_log");
  Count callCount = hook<Count>("call_count");
  const char* (*call)(int) = hook<const char* (*)(int)>("call");
  void (*setCallLog)(int) = hook<void (*)(int)>("set_call_log");
  void (*fail)(const char*, int) = hook<void (*)(const char*, int)>("fail");
  Action failClear = hook<Action>("fail_clear");
  Count liveNets = hook<Count>("live_nets");
  Count liveSessions = hook<Count>("live_sessions");
  Count liveTensors = hook<Count>("live_tensors");

 private:
  RuntimeHooks() = default;
  template <typename Fn>
  static Fn hook(const char* name) {
    return boundHook<Fn>(kRuntimeLib, (std::string("xdnn_host_") + name).c_str());
  }
};

// The memory pool's hooks, bound once, for tests where the pool is always
// there (StandIn::memPool() sees whether the library opened it).
class PoolHooks {
 public:
  static PoolHooks& get() {
    static PoolHooks hooks;
    return hooks;
  }

  bool ready() const { return outstandingBuffers && badFrees && failNext && setShareOffset; }

  int (*outstandingBuffers)() = hook<int (*)()>("outstanding_buffers");
  int (*badFrees)() = hook<int (*)()>("bad_frees");
  void (*failNext)(const char*, int, int) = hook<void (*)(const char*, int, int)>("fail_next");
  void (*setShareOffset)(int32_t) = hook<void (*)(int32_t)>("set_share_offset");

 private:
  PoolHooks() = default;
  template <typename Fn>
  static Fn hook(const char* name) {
    return boundHook<Fn>(kMemPoolLib, (std::string("xamo_mempool_host_") + name).c_str());
  }
};

// "%p" text of a pointer, as the stand-ins and the log lines print it.
inline std::string ptrText(const void* p) {
  char text[32];
  snprintf(text, sizeof(text), "%p", p);
  return text;
}

}  // namespace xamo_test

#endif  // XAMO_TESTS_COMMON_STANDIN_HOOKS_H
