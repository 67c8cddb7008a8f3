// SPDX-License-Identifier: Apache-2.0
// Links the installed library through its package files and uses a few of
// its families; exits 0 when they behave. One traced section, so that a run
// with a trace file shows the installed tracer at work.
#include <hux/algo_utils.h>

#include <cstdio>
#include <cstring>

int main() {
  if (strcmp(g_algo_base_version.versionText, "libxamo_algo_utils V1.1.16") != 0) return 1;
  hux::setIntProperty("consumer.value", 42);
  if (hux::getIntProperty("consumer.value", 0) != 42) return 2;
  if (hux::FileOps::basename("a/b/c.txt") != "c.txt") return 3;
  { hux::ScopeTrace section("consumer_section"); }
  HUX_LOG(hux::HUX_PRIO_INFO, "consumer linked against %s", g_algo_base_version.versionText);
  printf("consumer: %s works\n", g_algo_base_version.versionText);
  return 0;
}
