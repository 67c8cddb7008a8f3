// SPDX-License-Identifier: Apache-2.0
// The unfiltered log entry point exported for callers.
#include <cstdarg>
#include <cstdio>

#include "hux/hux_debug.h"
#include "platform/platform_calls.h"

extern "C" int huxAndroidLogPrint(int prio, const char* tag, const char* fmt, ...) {
  char prefixedTag[32];
  snprintf(prefixedTag, sizeof(prefixedTag), "HUX_%s", tag != nullptr ? tag : "");
  char text[2048];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  return __x_android_log_write(prio, prefixedTag, text);
}
