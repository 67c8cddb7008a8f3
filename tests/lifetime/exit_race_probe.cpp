// SPDX-License-Identifier: Apache-2.0
// Detached threads that trace, allocate and log while main returns, as a
// camera process's workers may still run when it exits: the process must
// end cleanly whatever the threads were doing at that moment.
//   exit_race_probe once                  one such process (exit status 0)
//   exit_race_probe <runs> <command...>   runs the command (this probe's
//       `once`, behind an emulator in a cross build) that many times, and
//       fails unless every run exited with status 0
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "hux/hux_debug.h"
#include "hux/hux_ion_helper.h"
#include "hux/hux_memory.h"
#include "hux/hux_trace.h"
#include "hux/hux_utils.h"

extern char** environ;

namespace {

constexpr int kThreadsPerKind = 3;

int g_pool;  // any non-null pointer is a pool handle to the stand-in
std::atomic<int> g_started{0};

void traceForever() {
  ++g_started;
  for (long i = 0;; ++i) {
    hux::ScopeTrace section("race.section");
    hux::ScopeTrace::traceInt64Body("race.counter", i);
    hux::ScopeTrace::traceAsyncBegBody("race.async", static_cast<int>(i));
    hux::ScopeTrace::traceAsyncEndBody("race.async", static_cast<int>(i));
  }
}

void allocateForever() {
  hux::MemAlloctor pool(&g_pool, "race", "exit");
  hux::MemAlloctor heap("race", "heap");
  hux::IonHelper ion("race");
  ++g_started;
  for (;;) {
    int fd = -1;
    int offset = 0;
    void* data = nullptr;
    pool.free(pool.malloc(256));
    pool.free(pool.malloc(4096, fd, &data, offset));
    heap.free(heap.malloc(128));
    if (ion.malloc(4096, fd, &data) == 0) ion.free(fd, &data);
  }
}

void logForever() {
  ++g_started;
  for (int i = 0;; ++i) {
    HUX_LOG(hux::HUX_PRIO_ERROR, "race line %d", i);
    HUX_LOG(hux::HUX_PRIO_VERBOSE, "filtered line %d", i);
  }
}

int once() {
  hux::setIntProperty("vendor.xamo.algo.trace", 1);
  for (void (*work)() : {traceForever, allocateForever, logForever}) {
    for (int t = 0; t < kThreadsPerKind; ++t) std::thread(work).detach();
  }
  // Every thread is inside its loop before main returns.
  while (g_started.load() < 3 * kThreadsPerKind) std::this_thread::yield();
  return 0;
}

int runMany(int runs, char** command) {
  int failures = 0;
  for (int run = 0; run < runs; ++run) {
    pid_t child = 0;
    if (posix_spawnp(&child, command[0], nullptr, nullptr, command, environ) != 0) {
      perror("posix_spawn");
      return 1;
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
      perror("waitpid");
      return 1;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) continue;
    ++failures;
    if (WIFSIGNALED(status)) {
      fprintf(stderr, "run %d: killed by signal %d (%s)\n", run, WTERMSIG(status),
              strsignal(WTERMSIG(status)));
    } else {
      fprintf(stderr, "run %d: exit status %d\n", run, WEXITSTATUS(status));
    }
  }
  printf("%d of %d runs failed\n", failures, runs);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "once") == 0) return once();
  if (argc >= 3 && atoi(argv[1]) > 0) return runMany(atoi(argv[1]), argv + 2);
  fprintf(stderr, "usage: %s once | <runs> <command...>\n", argv[0]);
  return 2;
}
