// Loads the library, logs through it at every level and prints what it did.
#include <cstdio>
#include <cstdlib>

#include "hux/algo_utils.h"

// Logs one line at each priority from verbose to error, printing beside it whether the current
// level lets it through, then logs once through huxAndroidLogPrint and reports the destination.
int main() {
  hux::Debugger* debugger = hux::Default::getDebugger();
  printf("%s (%s)\n", g_algo_base_version.versionText, g_algo_base_version.buildTime);
  printf("log level at load: %d (property vendor.xamo.algo_base.log_level)\n",
         debugger->mLogLevel);
  const char* names[] = {"verbose", "debug", "info", "warn", "error"};
  for (int prio = hux::HUX_PRIO_VERBOSE; prio <= hux::HUX_PRIO_ERROR; ++prio) {
    HUX_LOG(prio, "a %s line from the example", names[prio - 2]);
    // This is worked out from the level, not returned by HUX_LOG: priority 4 needs mLogLevel 3 or
    // more, so a higher level admits lower priorities.
    printf("HUX_LOG at %-7s: %s\n", names[prio - 2],
           debugger->mLogLevel >= 7 - prio ? "written" : "filtered");
  }
  huxAndroidLogPrint(hux::HUX_PRIO_INFO, "Example", "huxAndroidLogPrint is never filtered");
  printf("huxAndroidLogPrint      : written under tag HUX_Example\n");
  const char* logFile = getenv("XAMOLOG_FILE");
  printf("log lines went to %s\n", logFile ? logFile : "standard error");
  return 0;
}
