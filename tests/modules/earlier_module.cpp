// SPDX-License-Identifier: Apache-2.0
// An algorithm module compiled against the earlier header (the fixture in
// earlier_interface/): it reaches the default Debugger through the inline
// accessor's function-local static.
#include "hux/hux_debug.h"

#define MODULE_API extern "C" __attribute__((visibility("default")))

MODULE_API const void* module_debugger() { return hux::Default::getDebugger(); }

MODULE_API int module_log_level() { return hux::Default::getDebugger()->mLogLevel; }

MODULE_API void module_set_log_level(int level) {
  hux::Default::getDebugger()->setLogLevel(level, "");
}
