// SPDX-License-Identifier: Apache-2.0
/*
 * The platform log writer of libxamolog.so: the one call through which every
 * line of the library reaches the log.
 */
#ifndef HUX_PLATFORM_LOG_WRITER_H
#define HUX_PLATFORM_LOG_WRITER_H

#ifdef __cplusplus
extern "C" {
#endif

/* Writes one line with Android priority `prio` (2 verbose .. 7 fatal) under
 * `tag`. Returns the number of bytes written, or a negative errno. */
__attribute__((visibility("default"))) int __x_android_log_write(int prio, const char* tag,
                                                                 const char* text);

#ifdef __cplusplus
}
#endif

#endif /* HUX_PLATFORM_LOG_WRITER_H */
