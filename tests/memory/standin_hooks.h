// Reaches the test hooks of the memory stand-ins through the loader, without
// linking them, so a test can still see whether the library opened them.
#ifndef XAMO_TESTS_MEMORY_STANDIN_HOOKS_H
#define XAMO_TESTS_MEMORY_STANDIN_HOOKS_H

#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace memtest {

constexpr const char* kMemPoolLib = "libxamo.mempool.so";
constexpr const char* kPlatformCommonLib = "libxamo_platform_common.so";

// True when `library` is loaded in this process.
inline bool isLoaded(const char* library) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

// Address of `name` in the already loaded `library`, null when either is
// missing. The library's own tables keep the stand-in loaded.
template <typename Fn>
Fn findHook(const char* library, const std::string& name) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return nullptr;
  void* address = dlsym(handle, name.c_str());
  dlclose(handle);
  return reinterpret_cast<Fn>(address);
}

// The hooks both stand-ins share, under their own prefixes. Each accessor
// returns -1 (or "<no hook>") when the stand-in is not loaded.
class StandIn {
 public:
  static StandIn memPool() { return StandIn(kMemPoolLib, "xamo_mempool_host_"); }
  static StandIn platformCommon() {
    return StandIn(kPlatformCommonLib, "xamo_platform_common_host_");
  }

  // A counting hook without arguments, e.g. "outstanding_handlers".
  int count(const char* hook) const {
    auto fn = findHook<int (*)()>(mLibrary, mPrefix + hook);
    return fn != nullptr ? fn() : -1;
  }
  int calls(const char* entry) const {
    auto fn = findHook<int (*)(const char*)>(mLibrary, mPrefix + "calls");
    return fn != nullptr ? fn(entry) : -1;
  }
  // Text of the entry's last call; "" when it was not called.
  std::string lastCall(const char* entry) const {
    auto fn = findHook<int (*)(const char*, char*, size_t)>(mLibrary, mPrefix + "last_call");
    if (fn == nullptr) return "<no hook>";
    char text[512];
    return fn(entry, text, sizeof(text)) < 0 ? std::string() : std::string(text);
  }
  bool failNext(const char* entry, int times, int status) const {
    auto fn = findHook<void (*)(const char*, int, int)>(mLibrary, mPrefix + "fail_next");
    if (fn != nullptr) fn(entry, times, status);
    return fn != nullptr;
  }

 private:
  StandIn(const char* library, const char* prefix) : mLibrary(library), mPrefix(prefix) {}

  const char* mLibrary;
  std::string mPrefix;
};

// "%p" text of a pointer, as the stand-ins and the log lines print it.
inline std::string ptrText(const void* p) {
  char text[32];
  snprintf(text, sizeof(text), "%p", p);
  return text;
}

}  // namespace memtest

#endif  // XAMO_TESTS_MEMORY_STANDIN_HOOKS_H
