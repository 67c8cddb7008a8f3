// SPDX-License-Identifier: Apache-2.0
// Started with a property file and a log file in place: checks what the
// library's load-time routine did before main ran.
//   load_time_probe <log file> <expected level> <1 if the version line is expected>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>

#include <unistd.h>

#include "hux/hux_debug.h"
#include "hux/hux_utils.h"

namespace {
// The form of the compiler's __DATE__ and __TIME__, which the record keeps.
const std::regex kBuildTimeForm(
    "Compiled on (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] [0-9]{4} "
    "at ([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]");
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s <log file> <level> <version line 0|1>\n", argv[0]);
    return 2;
  }
  const int expectedLevel = atoi(argv[2]);
  const bool expectVersionLine = atoi(argv[3]) != 0;
  int failures = 0;

  int level = hux::Default::getDebugger()->mLogLevel;
  if (level != expectedLevel) {
    fprintf(stderr, "FAIL: mLogLevel %d, expected %d\n", level, expectedLevel);
    ++failures;
  }

  char expected[512];
  snprintf(expected, sizeof(expected), "debugger %p logLevel %d algo_utils version is %s %s",
           static_cast<void*>(hux::Default::getDebugger()), expectedLevel,
           "libxamo_algo_utils V1.1.16.0", g_algo_base_version.buildTime);
  // The log file is shared by reruns; only a line of this process counts.
  std::ifstream log(argv[1]);
  std::string line, lastVersionLine;
  while (std::getline(log, line)) {
    int pid = 0;
    if (sscanf(line.c_str(), "%*s %*s %d", &pid) != 1 || pid != static_cast<int>(getpid())) continue;
    if (line.find("algo_utils version is") != std::string::npos) lastVersionLine = line;
  }
  bool found = !lastVersionLine.empty() &&
               lastVersionLine.find(expected) != std::string::npos &&
               lastVersionLine.find(" I ALGO_BASE") != std::string::npos &&
               lastVersionLine.find("[hux_utils.cpp:") != std::string::npos;
  if (found != expectVersionLine) {
    fprintf(stderr, "FAIL: version line %s, expected %s\n  wanted: %s\n  last: %s\n",
            found ? "present" : "absent", expectVersionLine ? "present" : "absent", expected,
            lastVersionLine.c_str());
    ++failures;
  }
  if (strcmp(g_algo_base_version.versionText, "libxamo_algo_utils V1.1.16") != 0 ||
      g_algo_base_version.major != 1 || g_algo_base_version.minor != 1 ||
      g_algo_base_version.patch != 16 || g_algo_base_version.build != 0 ||
      !std::regex_match(g_algo_base_version.buildTime, kBuildTimeForm)) {
    fprintf(stderr, "FAIL: version record (build time \"%s\")\n", g_algo_base_version.buildTime);
    ++failures;
  }
  printf("%s: level %d, version line %s\n", failures ? "FAILED" : "passed", level,
         found ? "written" : "not written");
  return failures ? 1 : 0;
}
