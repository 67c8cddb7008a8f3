// SPDX-License-Identifier: Apache-2.0
// The atrace entry points of libcutils.so, recording into a trace-event file.
// Like the device's, they record unconditionally: testing the enabled tags is
// the caller's job. A variant keeps one of them out of its exports.
#include <cstdint>

#include "platform/atrace.h"
#include "trace_event_file.h"

// The contract's declarations give the entries C linkage and export them.
#define XAMO_ATRACE_EXPORT extern "C"

XAMO_ATRACE_EXPORT void atrace_begin_body(const char* name) { xamo_cutils::writeSectionBegin(name); }

XAMO_ATRACE_EXPORT void atrace_end_body() { xamo_cutils::writeSectionEnd(); }

XAMO_ATRACE_EXPORT void atrace_async_begin_body(const char* name, int32_t cookie) {
  xamo_cutils::writeAsyncBegin(name, cookie);
}

XAMO_ATRACE_EXPORT void atrace_async_end_body(const char* name, int32_t cookie) {
  xamo_cutils::writeAsyncEnd(name, cookie);
}

XAMO_ATRACE_EXPORT void atrace_int64_body(const char* name, int64_t value) { xamo_cutils::writeCounter(name, value); }

XAMO_ATRACE_EXPORT uint64_t atrace_get_enabled_tags() { return xamo_cutils::enabledTags(); }
