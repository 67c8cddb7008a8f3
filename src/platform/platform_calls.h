// SPDX-License-Identifier: Apache-2.0
// The platform calls the library makes directly (not through dlopen): the
// log writer and the system properties. A device build gets them from the
// maker's log library and the C library; a host build from the stand-ins in
// platform/host, which implement the same contracts.
#ifndef HUX_PLATFORM_PLATFORM_CALLS_H
#define HUX_PLATFORM_PLATFORM_CALLS_H

#include "platform/log_writer.h"
#include "platform/system_properties.h"

#endif  // HUX_PLATFORM_PLATFORM_CALLS_H
