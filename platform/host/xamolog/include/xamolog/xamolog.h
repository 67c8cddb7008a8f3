// SPDX-License-Identifier: Apache-2.0
// Host stand-in of the platform log library libxamolog.so.
//
// __x_android_log_write (platform/log_writer.h) writes one line in logcat's threadtime shape
//   MM-DD HH:MM:SS.mmm  PID  TID L TAG     : text
// with a single write(), to stderr, or appended to the file named by the
// environment variable XAMOLOG_FILE when that is set.
#ifndef XAMOLOG_XAMOLOG_H
#define XAMOLOG_XAMOLOG_H

#include "platform/log_writer.h"

#ifdef __cplusplus
extern "C" {
#endif

// Test hook: when a sink is installed, every line goes to it instead of the
// output (prio, tag and text exactly as passed). Pass NULL to restore the
// output. The sink must be thread-safe if lines come from several threads.
typedef void (*xamolog_sink_fn)(void* user, int prio, const char* tag, const char* text);
void xamolog_set_sink(xamolog_sink_fn sink, void* user);

#ifdef __cplusplus
}
#endif

#endif  // XAMOLOG_XAMOLOG_H
