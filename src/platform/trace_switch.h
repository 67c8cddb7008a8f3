// SPDX-License-Identifier: Apache-2.0
/*
 * The system property that switches the library's tracing on: the trace
 * table opens libcutils.so only when it is non-zero at the first trace
 * operation. The host property stand-in turns it on when a trace file is
 * asked for.
 */
#ifndef HUX_PLATFORM_TRACE_SWITCH_H
#define HUX_PLATFORM_TRACE_SWITCH_H

#define HUX_TRACE_PROPERTY "vendor.xamo.algo.trace"

#endif /* HUX_PLATFORM_TRACE_SWITCH_H */
