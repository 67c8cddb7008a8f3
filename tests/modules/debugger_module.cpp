// SPDX-License-Identifier: Apache-2.0
// An algorithm module as the NDK's compiler builds it: it uses only the
// inline parts of the Debugger header. Built twice by clang into two
// modules that a host opens with dlopen(RTLD_LOCAL).
#include "hux/hux_debug.h"

#define MODULE_API extern "C" __attribute__((visibility("default")))

MODULE_API const void* module_debugger() { return hux::Default::getDebugger(); }

MODULE_API int module_log_level() { return hux::Default::getDebugger()->mLogLevel; }

MODULE_API void module_set_log_level(int level) {
  hux::Default::getDebugger()->setLogLevel(level, "");
}
