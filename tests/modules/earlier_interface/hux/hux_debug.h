// SPDX-License-Identifier: Apache-2.0
// Test fixture: the default-instance accessor as the library's header had it
// before the instance moved into the library (version 1.1.16 as first
// shipped). The default Debugger was the function-local static of the inline
// Default::getDebugger(), so every module compiled against it carries a
// definition of that static and of its one-time guard, and binds to the
// first definition the loader finds. Only what such a module uses is kept;
// the Debugger's layout is the library's.
#ifndef HUX_DEBUG_H
#define HUX_DEBUG_H

#include <string>

namespace hux {

class Debugger {
 public:
  Debugger() : mLogLevel(3), mDumpLevel(0) {}
  ~Debugger() {}

  void setLogLevel(int level, const std::string& propKey);

  int mLogLevel;
  int mDumpLevel;
  std::string mDumpPath;
  std::string mDumpFilePrefix;
};

class Default {
 public:
  static Debugger* getDebugger() {
    static Debugger g_default_debugger;
    return &g_default_debugger;
  }
};

}  // namespace hux

#endif  // HUX_DEBUG_H
