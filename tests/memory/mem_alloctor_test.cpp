// SPDX-License-Identifier: Apache-2.0
// MemAlloctor with the pool stand-in on the library path. Every test runs in
// its own process, so each sees the pool table built fresh.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "common/log_capture.h"
#include "common/standin_hooks.h"
#include "hux/hux_debug.h"
#include "hux/hux_memory.h"
#include "xamo_mempool_host.h"

using xamo_test::kMemPoolLib;
using xamo_test::ptrText;
using xamo_test::StandIn;

namespace {

// The tests never dereference this address. It only has to be non-null and recognisable as
// pool=0x5000 in the call texts.
void* const kPool = reinterpret_cast<void*>(0x5000);

MemPoolBuffer poolRecord(const void* addr) {
  MemPoolBuffer record;
  // The fill makes a field the hook leaves unwritten stand out, where a zero could pass for a real
  // value.
  memset(&record, 0xee, sizeof(record));
  auto info = xamo_test::findHook<int (*)(const void*, MemPoolBuffer*)>(
      kMemPoolLib, "xamo_mempool_host_buffer_info");
  if (info == nullptr || info(addr, &record) != 0) memset(&record, 0, sizeof(record));
  return record;
}

}  // namespace

// Without a pool handle the plain calls are served from the heap, and none of them may trigger the
// loading of the library, not even the two syncs or the free of null.
TEST(MemAlloctorHeap, PlainOperationsNeverOpenThePoolLibrary) {
  xamo_test::LogCapture log;
  hux::MemAlloctor alloc("name", "tag");
  EXPECT_EQ(alloc.mMemPoolHandle, nullptr);
  auto* bytes = static_cast<unsigned char*>(alloc.malloc(4096));
  ASSERT_NE(bytes, nullptr);
  memset(bytes, 0xab, 4096);
  alloc.syncBeg(bytes);
  alloc.syncEnd(bytes);
  alloc.free(bytes);
  alloc.free(nullptr);
  EXPECT_FALSE(xamo_test::isLoaded(kMemPoolLib));
  EXPECT_EQ(log.size(), 0u);
}

TEST(MemAlloctorHeap, ShareFormFailsWithoutAPool) {
  hux::MemAlloctor alloc("name", "tag");
  xamo_test::LogCapture log;
  // All three outputs start with values a failure must not leave behind, so the checks below prove
  // that they were really reset.
  int fd = 99;
  int offset = 77;
  void* data = &fd;
  EXPECT_EQ(alloc.malloc(4096, fd, &data, offset), nullptr);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(data, nullptr);
  // The message reports the table's validity, which builds the table.
  xamo_test::LogLine line = log.single();
  EXPECT_EQ(line.prio, hux::HUX_PRIO_WARN);
  // isValid 1 next to a nil handle tells the two causes apart: the library is usable, but this
  // allocator was given no pool.
  EXPECT_EQ(xamo_test::stripHead(line.text),
            "memPool is not valid, malloc ion memory failed! mMemPoolHandle (nil) "
            "mMemPoolLib.isValid 1");
  EXPECT_TRUE(xamo_test::isLoaded(kMemPoolLib));

  // Without a data pointer only the descriptor and offset are reset.
  fd = 5;
  offset = 6;
  EXPECT_EQ(alloc.malloc(16, fd, nullptr, offset), nullptr);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(offset, 0);
}

TEST(MemAlloctorHeap, RefusesNegativeSizes) {
  hux::MemAlloctor alloc("name", "tag");
  xamo_test::LogCapture log;
  // Negative sizes need a check of their own, since -1 converted to size_t would become the
  // largest possible request.
  EXPECT_EQ(alloc.malloc(-1), nullptr);
  xamo_test::LogLine line = log.single();
  EXPECT_EQ(line.prio, hux::HUX_PRIO_ERROR);
  EXPECT_EQ(xamo_test::stripHead(line.text), "malloc size -1 refused, the size is negative!");
}

// Follows one buffer through the pool: each operation must reach the matching entry with this
// allocator's handle and the buffer's address. The plain form asks with flag=0, while the share
// form below uses flag=1.
TEST(MemAlloctorPool, PlainMallocAndFreeGoToThePool) {
  xamo_test::LogCapture log;
  hux::MemAlloctor alloc(kPool, "camera", "preview");
  StandIn pool = StandIn::memPool();

  void* p = alloc.malloc(1000);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(pool.lastCall("MemPoolAlloc"),
            "MemPoolAlloc(pool=0x5000 size=1000 name=camera tag=preview flag=0 reserved=0)");
  EXPECT_EQ(poolRecord(p).addr, p);
  EXPECT_EQ(pool.count("outstanding_buffers"), 1);
  memset(p, 0x11, 1000);

  alloc.syncBeg(p);
  EXPECT_EQ(pool.lastCall("MemPoolCpuCacheSyncStart"),
            "MemPoolCpuCacheSyncStart(pool=0x5000 addr=" + ptrText(p) + ")");
  alloc.syncEnd(p);
  EXPECT_EQ(pool.lastCall("MemPoolCpuCacheSyncEnd"),
            "MemPoolCpuCacheSyncEnd(pool=0x5000 addr=" + ptrText(p) + ")");

  alloc.free(p);
  EXPECT_EQ(pool.lastCall("MemPoolFree"), "MemPoolFree(pool=0x5000 addr=" + ptrText(p) + ")");
  EXPECT_EQ(pool.count("outstanding_buffers"), 0);
  EXPECT_EQ(pool.count("bad_frees"), 0);

  // Null is the pool's to judge, not the allocator's.
  alloc.free(nullptr);
  EXPECT_EQ(pool.calls("MemPoolFree"), 2);
  EXPECT_EQ(pool.lastCall("MemPoolFree"), "MemPoolFree(pool=0x5000 addr=(nil))");
  EXPECT_EQ(log.size(), 0u);
}

TEST(MemAlloctorPool, PoolThatWritesNothingGivesNull) {
  hux::MemAlloctor alloc(kPool, "n", "t");
  StandIn pool = StandIn::memPool();
  xamo_test::LogCapture log;
  // The failure is armed for one call only, so each attempt below has to arm it again.
  ASSERT_TRUE(pool.failNext("MemPoolAlloc", 1, -12));
  EXPECT_EQ(alloc.malloc(64), nullptr);
  EXPECT_EQ(log.size(), 0u) << "the plain form leaves the report to its caller";

  // The share form never hands out the cleared record's descriptor 0, with
  // or without a data pointer.
  for (bool withData : {true, false}) {
    SCOPED_TRACE(withData);
    ASSERT_TRUE(pool.failNext("MemPoolAlloc", 1, -12));
    // The capture outlives the loop, and single() below expects exactly one line per round.
    log.clear();
    int fd = 41;
    int offset = 42;
    void* data = &fd;
    EXPECT_EQ(alloc.malloc(64, fd, withData ? &data : nullptr, offset), nullptr);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(offset, 0);
    // Without a data pointer the allocator never sees `data`, so it must still hold its starting
    // value.
    EXPECT_EQ(data, withData ? nullptr : &fd);
    EXPECT_EQ(xamo_test::stripHead(log.single().text), "MemPoolAlloc of 64 bytes failed! ret -12");
    EXPECT_EQ(log.single().prio, hux::HUX_PRIO_ERROR);
  }
  // One plain and two share attempts make 3 calls, which also shows that a failed allocation is
  // not retried.
  EXPECT_EQ(pool.calls("MemPoolAlloc"), 3);
}

TEST(MemAlloctorPool, ShareFormCopiesTheRecordAndSharesTheBytes) {
  hux::MemAlloctor alloc(kPool, "camera", "ai");
  StandIn pool = StandIn::memPool();
  auto setOffset =
      xamo_test::findHook<void (*)(int32_t)>(kMemPoolLib, "xamo_mempool_host_set_share_offset");
  ASSERT_NE(setOffset, nullptr);
  const long page = sysconf(_SC_PAGESIZE);
  // A non-zero offset shows that the value really comes from the record. It is one whole page
  // because mmap accepts only page-aligned offsets.
  setOffset(static_cast<int32_t>(page));

  // 3 * 4096 + 100 = 12388, the size expected in the call text; it is deliberately no multiple of
  // the page size.
  const size_t size = 3 * 4096 + 100;
  int fd = -7;
  int offset = -7;
  void* data = nullptr;
  auto* bytes =
      static_cast<unsigned char*>(alloc.malloc(static_cast<long>(size), fd, &data, offset));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(pool.lastCall("MemPoolAlloc"),
            "MemPoolAlloc(pool=0x5000 size=12388 name=camera tag=ai flag=1 reserved=0)");
  MemPoolBuffer record = poolRecord(bytes);
  EXPECT_EQ(fd, record.fd);
  EXPECT_EQ(offset, page);
  EXPECT_EQ(data, record.data);
  ASSERT_GE(fd, 0);

  // Byte i holds the low eight bits of i * 7, so byte 37 holds 259 - 256 = 3.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7);
  alloc.syncEnd(bytes);
  // This is what a receiver of the share would do: map the descriptor at the returned offset and
  // find the bytes written through the returned address.
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, offset);
  ASSERT_NE(mapped, MAP_FAILED);
  EXPECT_EQ(memcmp(mapped, bytes, size), 0);
  munmap(mapped, size);

  // Without a data pointer the address still comes back, the rest is left.
  int keptFd = 1234;
  int keptOffset = 5678;
  void* second = alloc.malloc(64, keptFd, nullptr, keptOffset);
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(keptFd, 1234);
  EXPECT_EQ(keptOffset, 5678);

  alloc.free(second);
  alloc.free(bytes);
  EXPECT_EQ(pool.count("outstanding_buffers"), 0);
  EXPECT_EQ(pool.count("bad_frees"), 0);
}

// Sizes the pool's 32-bit size cannot carry are refused, not truncated.
TEST(MemAlloctorPool, RefusesSizesThePoolCannotExpress) {
  hux::MemAlloctor alloc(kPool, "n", "t");
  StandIn pool = StandIn::memPool();
  // 1L << 31 is 2147483648, one more than a signed 32-bit size can hold. (1L << 32) + 16 would be
  // cut to 16 and yield a far too small buffer that looks like a success. The shifts need a 64-bit
  // long.
  const long cases[] = {-1, LONG_MIN, 1L << 31, (1L << 32) + 16, LONG_MAX};
  for (long size : cases) {
    SCOPED_TRACE(size);
    xamo_test::LogCapture log;
    EXPECT_EQ(alloc.malloc(size), nullptr);
    int fd = 3;
    int offset = 4;
    void* data = &fd;
    EXPECT_EQ(alloc.malloc(size, fd, &data, offset), nullptr);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(data, nullptr);
    const std::string expected =
        "malloc size " + std::to_string(size) + " refused, the pool takes 0 to 2147483647 bytes!";
    // One line from each form. Here the plain form does report, unlike when the pool itself fails
    // an allocation.
    ASSERT_EQ(log.size(), 2u);
    for (const xamo_test::LogLine& line : log.lines()) {
      EXPECT_EQ(line.prio, hux::HUX_PRIO_ERROR);
      EXPECT_EQ(xamo_test::stripHead(line.text), expected);
    }
  }
  // The refusal has to happen before the pool is reached; an error returned by the pool would not
  // be enough.
  EXPECT_EQ(pool.calls("MemPoolAlloc"), 0);
}

// A handle with a working library needs no note, whether the allocator is the first to use the
// table or a later one.
TEST(MemAlloctorPool, UsablePoolConstructsSilently) {
  xamo_test::LogCapture log;
  hux::MemAlloctor first(kPool, "a", "b");
  hux::MemAlloctor second(kPool, "c", "d");
  EXPECT_EQ(first.mMemPoolHandle, kPool);
  EXPECT_EQ(log.size(), 0u);
}
