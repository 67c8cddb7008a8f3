// SPDX-License-Identifier: Apache-2.0
/*
 * The atrace entry points of libcutils.so, opened at run time by the scope
 * trace. They record unconditionally: testing the enabled tags is the
 * caller's job.
 */
#ifndef HUX_PLATFORM_ATRACE_H
#define HUX_PLATFORM_ATRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ATRACE_LIBRARY_NAME "libcutils.so"

/* The atrace categories (tag bits) the library records under. */
#define ATRACE_TAG_CAMERA (UINT64_C(1) << 10)
#define ATRACE_TAG_HAL (UINT64_C(1) << 11)

#define ATRACE_API __attribute__((visibility("default")))

ATRACE_API void atrace_begin_body(const char* name);
ATRACE_API void atrace_end_body(void);
ATRACE_API void atrace_async_begin_body(const char* name, int32_t cookie);
ATRACE_API void atrace_async_end_body(const char* name, int32_t cookie);
ATRACE_API void atrace_int64_body(const char* name, int64_t value);
/* Mask of the enabled atrace tags (bit 10 camera, bit 11 HAL, ...). */
ATRACE_API uint64_t atrace_get_enabled_tags(void);

#undef ATRACE_API

/* X(name, required) for every entry, in the order they are resolved. */
#define ATRACE_ENTRIES(X)           \
  X(atrace_begin_body, true)        \
  X(atrace_end_body, true)          \
  X(atrace_async_begin_body, true)  \
  X(atrace_async_end_body, true)    \
  X(atrace_int64_body, true)        \
  X(atrace_get_enabled_tags, true)

#ifdef __cplusplus
}
#endif

#endif /* HUX_PLATFORM_ATRACE_H */
