// SPDX-License-Identifier: Apache-2.0
// Does one scenario's work and returns, so that the stand-ins' reports
// happen at a real process exit; ctest matches the lines they write to
// stderr (see CMakeLists.txt).
//   memory_exit_probe helpers   two helpers, a buffer allocated and freed
//   memory_exit_probe leak      a pool buffer never freed
#include <cstdio>
#include <cstring>

#include "hux/hux_ion_helper.h"
#include "hux/hux_memory.h"

namespace {

int fail(const char* what) {
  fprintf(stderr, "probe failed: %s\n", what);
  return 1;
}

int helpers() {
  hux::IonHelper first("one");
  hux::IonHelper second("two");
  if (!first.valid() || !second.valid()) return fail("no handler");
  int fd = -1;
  void* data = nullptr;
  if (second.malloc(100, fd, &data) != 0) return fail("malloc");
  if (second.free(fd, &data) != 0) return fail("free");
  return 0;
}

int leak() {
  hux::MemAlloctor alloc(reinterpret_cast<void*>(0x5000), "leak", "check");
  void* kept = alloc.malloc(128);
  alloc.free(alloc.malloc(256));
  return kept != nullptr ? 0 : fail("malloc");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "helpers") == 0) return helpers();
  if (argc == 2 && strcmp(argv[1], "leak") == 0) return leak();
  return fail("usage: memory_exit_probe helpers|leak");
}
