// SPDX-License-Identifier: Apache-2.0
// The instruction-count benchmarks as one program, run by
// scripts/bench_arm64.py under qemu-aarch64 with the counting plugin:
//
//   insn_cases --list                      one line per case, tab-separated:
//                                          name, unit, units per call, N,
//                                          "baseline" or "-", text
//   insn_cases <case> <ours|baseline> <calls>
//                                          sets the side up, then runs it
//                                          `calls` times between marks 1 and 2
//
// No Google Benchmark: the program builds with any toolchain the library
// builds with (clang + libc++ for aarch64 among them).
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "arm64/insn_case.h"

namespace {

constexpr long kMarkSyscall = 0xC0DE;

void mark(long id) { syscall(kMarkSyscall, id); }

std::vector<xamo_insn::Case> allCases() {
  std::vector<xamo_insn::Case> all;
  for (auto family : {xamo_insn::imageCases, xamo_insn::configCases, xamo_insn::baseCases,
                      xamo_insn::xdnnCases}) {
    for (xamo_insn::Case& c : family()) all.push_back(std::move(c));
  }
  return all;
}

int usage() {
  fprintf(stderr, "usage: insn_cases --list | insn_cases <case> <ours|baseline> <calls>\n");
  return 2;
}

}  // namespace

std::string xamo_insn::workPath(const char* name) {
  char pid[16];
  snprintf(pid, sizeof pid, "%010ld", static_cast<long>(getpid()));
  return std::string(XAMO_BENCH_WORK_DIR) + "/" + pid + "-" + name;
}

int main(int argc, char** argv) {
  const std::vector<xamo_insn::Case> cases = allCases();
  if (argc == 2 && strcmp(argv[1], "--list") == 0) {
    for (const xamo_insn::Case& c : cases) {
      printf("%s\t%s\t%.0f\t%d\t%s\t%s\n", c.name.c_str(), c.unit.c_str(), c.unitsPerCall, c.calls,
             c.baseline ? "baseline" : "-", c.text.c_str());
    }
    return 0;
  }
  if (argc != 4) return usage();
  const bool ours = strcmp(argv[2], "ours") == 0;
  if (!ours && strcmp(argv[2], "baseline") != 0) return usage();
  const int calls = atoi(argv[3]);
  if (calls <= 0) return usage();
  for (const xamo_insn::Case& c : cases) {
    if (c.name != argv[1]) continue;
    const xamo_insn::Setup& setup = ours ? c.ours : c.baseline;
    if (!setup) {
      fprintf(stderr, "insn_cases: %s has no baseline\n", argv[1]);
      return 2;
    }
    xamo_insn::Body body = setup();
    if (!body) return 1;
    mark(1);
    body(calls);
    mark(2);
    return 0;
  }
  fprintf(stderr, "insn_cases: no case %s\n", argv[1]);
  return 2;
}
