// The platform calls the library makes directly (not through dlopen): the
// log writer and the system properties. A device build gets them from the
// maker's log library and the C library; a host build from the stand-ins in
// platform/host. The names and signatures are the same on both.
#ifndef HUX_PLATFORM_CALLS_H
#define HUX_PLATFORM_CALLS_H

#include <sys/system_properties.h>

#if defined(__ANDROID__)
extern "C" int __x_android_log_write(int prio, const char* tag, const char* text);
#else
#include "xamolog/xamolog.h"
#endif

#endif  // HUX_PLATFORM_CALLS_H
