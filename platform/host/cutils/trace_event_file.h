// SPDX-License-Identifier: Apache-2.0
// The trace-event JSON file behind the host atrace entry points.
//
// The file named by XAMO_TRACE_FILE is created when the stand-in is loaded and
// holds one JSON array of events in the trace-event format ("B"/"E" sections,
// "b"/"e" asynchronous sections, "C" counters, "M" process and thread names),
// timestamps in microseconds of the monotonic clock. Each event is written
// whole under one lock, so events of several threads never mix; the array is
// closed when the stand-in is unloaded or the process exits normally. Without
// XAMO_TRACE_FILE events are dropped.
//
// The enabled categories are XAMO_TRACE_TAGS; when it is unset, a trace file
// alone enables camera and HAL (0xC00), the library's. A trace file with
// both of those off says so on stderr when the stand-in is loaded.
#ifndef XAMO_CUTILS_TRACE_EVENT_FILE_H
#define XAMO_CUTILS_TRACE_EVENT_FILE_H

#include <cstdint>

namespace xamo_cutils {

// Enabled trace categories: XAMO_TRACE_TAGS as a hexadecimal mask ("0x" is
// optional; 0 when not a number); when it is unset, 0xC00 with a trace file
// and 0 without.
uint64_t enabledTags();

// One event of the calling thread. `name` may be null (read as "").
void writeSectionBegin(const char* name);
void writeSectionEnd();
void writeAsyncBegin(const char* name, int32_t cookie);
void writeAsyncEnd(const char* name, int32_t cookie);
void writeCounter(const char* name, int64_t value);

}  // namespace xamo_cutils

#endif  // XAMO_CUTILS_TRACE_EVENT_FILE_H
