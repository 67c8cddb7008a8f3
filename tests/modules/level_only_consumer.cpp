// SPDX-License-Identifier: Apache-2.0
// A consumer that uses nothing of the library but the inline accessor, and
// is linked with --as-needed: the library must still be a recorded
// dependency, so that it loads and its load-time routine writes the version
// line.
#include "hux/hux_debug.h"

int main() {
  hux::Default::getDebugger()->mLogLevel = 4;
  return 0;
}
