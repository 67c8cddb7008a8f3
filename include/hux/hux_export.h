// SPDX-License-Identifier: Apache-2.0
// Export macro of libxamo_algo_utils.
//
// The library is built with hidden visibility; only declarations marked
// HUX_EXPORT reach the dynamic symbol table.
#ifndef HUX_EXPORT_H
#define HUX_EXPORT_H

#if defined(_WIN32)
#define HUX_EXPORT
#else
#define HUX_EXPORT __attribute__((visibility("default")))
#endif

#if defined(__GNUC__) || defined(__clang__)
#define HUX_PRINTF_FORMAT(fmt_index, first_arg) \
  __attribute__((format(printf, fmt_index, first_arg)))
#else
#define HUX_PRINTF_FORMAT(fmt_index, first_arg)
#endif

#endif  // HUX_EXPORT_H
