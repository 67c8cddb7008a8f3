// SPDX-License-Identifier: Apache-2.0
// A process that links the library, then opens a module compiled against the
// earlier header with dlopen(RTLD_LOCAL). The library is in the process's
// global lookup group, so the loader binds the module's names of the default
// Debugger to the library's definitions, not to the module's own copies: the
// same rule on glibc and on a device's loader, whichever compiler built the
// module. The probe never names the Debugger itself (that would give it a
// copy relocation of its own on some hosts); it watches what the library does.
//   earlier_module_probe <module> <log file> <level the property sets>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "hux/hux_file.h"

namespace {

// Lines of the library's error about a missing file in the log so far.
int missingFileErrors(const char* log, const std::string& path) {
  std::ifstream file(log);
  std::string line;
  int count = 0;
  while (std::getline(file, line)) {
    if (line.find(" E ALGO_BASE") != std::string::npos && line.find(path) != std::string::npos) {
      ++count;
    }
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s <module> <log file> <level>\n", argv[0]);
    return 2;
  }
  const char* log = argv[2];
  const int propertyLevel = atoi(argv[3]);
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    fprintf(stderr, "FAIL: %s\n", dlerror());
    return 1;
  }
  auto logLevel = reinterpret_cast<int (*)()>(dlsym(module, "module_log_level"));
  auto setLogLevel = reinterpret_cast<void (*)(int)>(dlsym(module, "module_set_log_level"));
  if (logLevel == nullptr || setLogLevel == nullptr) {
    fprintf(stderr, "FAIL: the module lacks its entries\n");
    return 1;
  }
  int failures = 0;
  // A Debugger the module built itself would have the constructor's 3; the
  // library's has the property's level.
  if (logLevel() != propertyLevel) {
    fprintf(stderr, "FAIL: the module sees level %d, the library was given %d\n", logLevel(),
            propertyLevel);
    ++failures;
  }
  const std::string missing = "/nonexistent/earlier_module_probe";
  const int before = missingFileErrors(log, missing);
  hux::FileOps::size(missing);
  const int logged = missingFileErrors(log, missing);
  if (logged != before + 1) {
    fprintf(stderr, "FAIL: at level %d the library did not log its error line\n", propertyLevel);
    ++failures;
  }
  setLogLevel(0);
  hux::FileOps::size(missing);
  if (missingFileErrors(log, missing) != logged) {
    fprintf(stderr, "FAIL: level 0 set through the module left the library's error lines on\n");
    ++failures;
  }
  printf("%s\n", failures ? "FAILED" : "passed: the module and the library share one Debugger");
  return failures ? 1 : 0;
}
