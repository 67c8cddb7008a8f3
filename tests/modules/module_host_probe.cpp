// SPDX-License-Identifier: Apache-2.0
// A camera process in small: it does not link the library, it opens two
// modules with dlopen(RTLD_LOCAL), and each module brings the library in as
// its dependency. Both must see one default Debugger, set up by the
// library's load-time routine.
//   module_host_probe <module a> <module b> <level the property sets>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct Module {
  const void* (*debugger)() = nullptr;
  int (*logLevel)() = nullptr;
  void (*setLogLevel)(int) = nullptr;
};

bool open(const char* path, Module& module) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    fprintf(stderr, "FAIL: %s\n", dlerror());
    return false;
  }
  module.debugger = reinterpret_cast<const void* (*)()>(dlsym(handle, "module_debugger"));
  module.logLevel = reinterpret_cast<int (*)()>(dlsym(handle, "module_log_level"));
  module.setLogLevel = reinterpret_cast<void (*)(int)>(dlsym(handle, "module_set_log_level"));
  if (module.debugger == nullptr || module.logLevel == nullptr || module.setLogLevel == nullptr) {
    fprintf(stderr, "FAIL: %s lacks the module entries\n", path);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s <module a> <module b> <level>\n", argv[0]);
    return 2;
  }
  Module a;
  Module b;
  if (!open(argv[1], a) || !open(argv[2], b)) return 1;
  const int expected = atoi(argv[3]);
  int failures = 0;
  if (a.debugger() != b.debugger()) {
    fprintf(stderr, "FAIL: two default Debuggers, %p and %p\n", a.debugger(), b.debugger());
    ++failures;
  }
  if (a.logLevel() != expected || b.logLevel() != expected) {
    fprintf(stderr, "FAIL: levels %d and %d, the property says %d\n", a.logLevel(), b.logLevel(),
            expected);
    ++failures;
  }
  a.setLogLevel(expected + 1);
  if (b.logLevel() != expected + 1) {
    fprintf(stderr, "FAIL: a level set through one module is %d in the other\n", b.logLevel());
    ++failures;
  }
  printf("%s: Debugger %p in both modules\n", failures ? "FAILED" : "passed", a.debugger());
  return failures ? 1 : 0;
}
