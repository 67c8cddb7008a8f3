// SPDX-License-Identifier: Apache-2.0
#include "standin_report.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace xamo_host {

// Writes one formatted line to stderr, but only when XAMO_STANDIN_REPORT is exactly "1".
void reportWhenAsked(const char* fmt, ...) {
  const char* report = getenv("XAMO_STANDIN_REPORT");
  if (report == nullptr || strcmp(report, "1") != 0) return;
  char line[160];
  va_list args;
  va_start(args, fmt);
  int length = vsnprintf(line, sizeof(line), fmt, args);
  va_end(args);
  if (length <= 0) return;
  // vsnprintf returns the uncut length, so a 200-character text is clamped to the 159 bytes that
  // line holds before its terminator.
  size_t size = static_cast<size_t>(length) < sizeof(line) ? static_cast<size_t>(length)
                                                           : sizeof(line) - 1;
  ssize_t written = write(STDERR_FILENO, line, size);
  (void)written;
}

}  // namespace xamo_host
