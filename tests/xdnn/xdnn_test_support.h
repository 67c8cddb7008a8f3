// Test access to the host inference runtime and memory pool: their hooks
// (call log, failure injection, live counts) reached through the loader, and
// small builders for node configurations.
#ifndef XAMO_TESTS_XDNN_TEST_SUPPORT_H
#define XAMO_TESTS_XDNN_TEST_SUPPORT_H

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hux/xdnn_helper.h"

namespace xamo_test {

// The runtime's hooks. Opening the stand-in here yields the very library the
// helper opens by the same name, so both see one call log.
struct RuntimeHooks {
  void (*resetLog)() = nullptr;
  int (*callCount)() = nullptr;
  const char* (*call)(int) = nullptr;
  void (*fail)(const char*, int) = nullptr;
  void (*failClear)() = nullptr;
  int (*liveNets)() = nullptr;
  int (*liveSessions)() = nullptr;
  int (*liveTensors)() = nullptr;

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
    return resetLog && callCount && call && fail && failClear && liveNets && liveSessions &&
           liveTensors;
  }
  bool nothingAlive() const { return liveNets() == 0 && liveSessions() == 0 && liveTensors() == 0; }

 private:
  RuntimeHooks() {
    void* lib = dlopen("libxdnn.so", RTLD_NOW);
    if (lib == nullptr) {
      ADD_FAILURE() << "libxdnn.so stand-in not found: " << dlerror();
      return;
    }
    bind(lib, "xdnn_host_reset_log", resetLog);
    bind(lib, "xdnn_host_call_count", callCount);
    bind(lib, "xdnn_host_call", call);
    bind(lib, "xdnn_host_fail", fail);
    bind(lib, "xdnn_host_fail_clear", failClear);
    bind(lib, "xdnn_host_live_nets", liveNets);
    bind(lib, "xdnn_host_live_sessions", liveSessions);
    bind(lib, "xdnn_host_live_tensors", liveTensors);
  }
  template <typename Fn>
  static void bind(void* lib, const char* name, Fn& slot) {
    slot = reinterpret_cast<Fn>(dlsym(lib, name));
    if (slot == nullptr) ADD_FAILURE() << "hook missing: " << name;
  }
};

// Hooks of the memory-pool stand-in.
struct PoolHooks {
  int (*outstandingBuffers)() = nullptr;
  int (*badFrees)() = nullptr;
  void (*failNext)(const char*, int, int) = nullptr;

  bool ready() const { return outstandingBuffers && badFrees && failNext; }

  static PoolHooks& get() {
    static PoolHooks hooks;
    return hooks;
  }

 private:
  PoolHooks() {
    void* lib = dlopen("libxamo.mempool.so", RTLD_NOW);
    if (lib == nullptr) {
      ADD_FAILURE() << "libxamo.mempool.so stand-in not found: " << dlerror();
      return;
    }
    outstandingBuffers =
        reinterpret_cast<int (*)()>(dlsym(lib, "xamo_mempool_host_outstanding_buffers"));
    badFrees = reinterpret_cast<int (*)()>(dlsym(lib, "xamo_mempool_host_bad_frees"));
    failNext =
        reinterpret_cast<void (*)(const char*, int, int)>(dlsym(lib, "xamo_mempool_host_fail_next"));
    if (outstandingBuffers == nullptr || badFrees == nullptr || failNext == nullptr) {
      ADD_FAILURE() << "memory-pool hooks missing";
    }
  }
};

// Any non-null pointer is a pool handle to the stand-in.
inline void* testPoolHandle() {
  static int pool;
  return &pool;
}

inline hux::XDNNNodeCfg nodeCfg(const std::string& name, bool alloc = false, int memType = 0) {
  hux::XDNNNodeCfg cfg;
  cfg.nodeName = name;
  cfg.alloc = alloc;
  cfg.memType = memType;
  return cfg;
}

}  // namespace xamo_test

#endif  // XAMO_TESTS_XDNN_TEST_SUPPORT_H
