// SPDX-License-Identifier: Apache-2.0
// One case of the instruction-count benchmarks: a named piece of work, ours
// and (where there is one) the baseline it is judged against, each set up
// outside the counted region and run a given number of times inside it.
//
// The counted region lies between two marks, `syscall(0xC0DE, id)`: an
// unknown system call (ENOSYS, no effect) that the counting plugin of
// qemu-aarch64 records with the running instruction total. The report runs
// each side in two processes, N and 2N calls, and takes the difference of
// their regions, so set-up, the first call's one-off work and the marks
// themselves cancel.
#ifndef XAMO_BENCH_ARM64_INSN_CASE_H
#define XAMO_BENCH_ARM64_INSN_CASE_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace xamo_insn {

// Runs the work `calls` times.
using Body = std::function<void(int calls)>;
// Prepares one side's work and checks its result once; an empty Body, after
// a line on stderr, when the set-up or the check failed.
using Setup = std::function<Body()>;

struct Case {
  std::string name;
  std::string unit;      // what a figure is per: "pixel", "call", "multiply-add"
  double unitsPerCall;   // how many of them one call does
  int calls;             // N: the report runs N and 2N calls
  std::string text;      // what is measured, against what
  Setup ours;
  Setup baseline;        // empty: no baseline
};

// Keeps a value alive and opaque to the optimiser, so that the work that
// made it is not dropped or hoisted out of the loop.
template <typename T>
inline void keep(const T& value) {
  asm volatile("" : : "r,m"(value) : "memory");
}

// A Body calling `work` `calls` times.
template <typename Work>
Body repeat(Work work) {
  return [work = std::move(work)](int calls) mutable {
    for (int i = 0; i < calls; ++i) work();
  };
}

// A file name of this process in the benchmarks' work folder: the report
// runs several processes at a time. The process number is padded to a fixed
// width, so that the path's length, which the counted calls may walk, is the
// same in every process.
std::string workPath(const char* name);

// The cases of each family, in the order the table shows them.
std::vector<Case> imageCases();
std::vector<Case> configCases();
std::vector<Case> baseCases();
std::vector<Case> xdnnCases();

}  // namespace xamo_insn

#endif  // XAMO_BENCH_ARM64_INSN_CASE_H
