// SPDX-License-Identifier: Apache-2.0
// MemAlloctor when the pool library cannot be used. Each suite runs as its
// own process with its own library path (see CMakeLists.txt), since the pool
// table is built once per process.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "common/standin_hooks.h"
#include "hux/hux_debug.h"
#include "hux/hux_memory.h"

using xamo_test::ptrText;

namespace {

void* const kPool = reinterpret_cast<void*>(0x5000);

std::vector<std::string> texts(const xamo_test::LogCapture& log) {
  std::vector<std::string> result;
  for (const xamo_test::LogLine& line : log.lines()) {
    result.push_back(std::to_string(line.prio) + " " + xamo_test::stripHead(line.text));
  }
  return result;
}

std::string noteLine(const hux::MemAlloctor& alloc) {
  return "5 Note! memPoolHandle " + ptrText(alloc.mMemPoolHandle) +
         " is not usable since MemPoolSymbols::intance() is invalid! this MemAlloctor " +
         ptrText(&alloc) + " will use system interface to malloc memory!";
}

// Every allocator with a handle behaves as a heap allocator, and its share
// form fails.
void expectHeapFallback(const hux::MemAlloctor& alloc) {
  auto* bytes = static_cast<unsigned char*>(alloc.malloc(1 << 16));
  ASSERT_NE(bytes, nullptr);
  memset(bytes, 0x5a, 1 << 16);
  alloc.syncBeg(bytes);
  alloc.syncEnd(bytes);
  alloc.free(bytes);

  xamo_test::LogCapture log;
  int fd = 8;
  int offset = 9;
  void* data = &fd;
  EXPECT_EQ(alloc.malloc(4096, fd, &data, offset), nullptr);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(texts(log), std::vector<std::string>{
                            "5 memPool is not valid, malloc ion memory failed! mMemPoolHandle " +
                            ptrText(alloc.mMemPoolHandle) + " mMemPoolLib.isValid 0"});
}

}  // namespace

TEST(NoPoolLibrary, EveryAllocatorFallsBackToTheHeap) {
  ASSERT_FALSE(xamo_test::isLoaded(xamo_test::kMemPoolLib));
  xamo_test::LogCapture log;
  hux::MemAlloctor first(kPool, "a", "b");
  hux::MemAlloctor second(reinterpret_cast<void*>(0x6000), "c", "d");
  EXPECT_EQ(texts(log), (std::vector<std::string>{
                            "5 dlopen(libxamo.mempool.so) failed!",
                            noteLine(first),
                            noteLine(second),
                        }));
  expectHeapFallback(first);
  expectHeapFallback(second);
}

TEST(PoolWithoutSyncEnd, OneErrorLineAndTheLibraryIsClosed) {
  xamo_test::LogCapture log;
  hux::MemAlloctor first(kPool, "a", "b");
  hux::MemAlloctor second(kPool, "c", "d");
  EXPECT_FALSE(xamo_test::isLoaded(xamo_test::kMemPoolLib));

  // The loader's own text for the missing entry, reproduced afterwards.
  void* library = dlopen(xamo_test::kMemPoolLib, RTLD_NOW);
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(dlsym(library, "MemPoolCpuCacheSyncEnd"), nullptr);
  const std::string loaderText = dlerror();
  dlclose(library);

  EXPECT_EQ(texts(log), (std::vector<std::string>{
                            "6 dlsym(MemPoolCpuCacheSyncEnd) failed! " + loaderText,
                            noteLine(first),
                            noteLine(second),
                        }));
  expectHeapFallback(first);
  expectHeapFallback(second);
}
