// SPDX-License-Identifier: Apache-2.0
// Several threads make the first use of the memory tables at once: each
// table is built exactly once, and every buffer and handler comes back.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "common/log_capture.h"
#include "common/standin_hooks.h"
#include "hux/hux_debug.h"
#include "hux/hux_ion_helper.h"
#include "hux/hux_memory.h"

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 50;

// Runs `work(index)` on kThreads threads released together once all of
// them wait at the gate (blocking, not spinning, so that slow or emulated
// CPUs still get every thread there).
template <typename Work>
void raceFromTheStart(Work work) {
  // The threads use these locals by reference, which is valid only because the function joins them
  // all before it returns.
  std::mutex mutex;
  std::condition_variable changed;
  int waiting = 0;
  bool open = false;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // `i` is captured by value because the loop changes it while earlier threads are still
    // starting.
    threads.emplace_back([&, i] {
      {
        std::unique_lock<std::mutex> lock(mutex);
        ++waiting;
        // The starter and the workers wait on the same condition variable, so notify_one could
        // wake another worker and leave the starter asleep.
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
      }
      work(i);
    });
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return waiting == kThreads; });
    // Set under the mutex, so no worker can find the gate closed and then miss the notification.
    open = true;
  }
  changed.notify_all();
  for (std::thread& thread : threads) thread.join();
}

}  // namespace

TEST(MemoryConcurrency, PoolTableFirstUseFromManyThreads) {
  std::atomic<int> failures{0};
  raceFromTheStart([&](int index) {
    // Handles 0x1000 to 0x1007 differ per thread, yet all the allocators share one table, whose
    // first use is this constructor.
    hux::MemAlloctor alloc(reinterpret_cast<void*>(0x1000 + index), "race", "pool");
    for (int round = 0; round < kRounds; ++round) {
      auto* bytes = static_cast<unsigned char*>(alloc.malloc(256 + round));
      int fd = -1;
      int offset = -1;
      void* data = nullptr;
      void* shared = alloc.malloc(4096, fd, &data, offset);
      if (bytes == nullptr || shared == nullptr || fd < 0 || data == nullptr) {
        failures.fetch_add(1);
        continue;
      }
      // Sizes run from 256 to 305, so 256 bytes fit in every round.
      memset(bytes, index, 256);
      alloc.syncBeg(shared);
      memset(shared, round, 4096);
      alloc.syncEnd(shared);
      alloc.free(shared);
      alloc.free(bytes);
    }
  });
  EXPECT_EQ(failures.load(), 0);
  xamo_test::StandIn pool = xamo_test::StandIn::memPool();
  // Two allocations per round give 2 * 8 * 50 = 800 calls.
  EXPECT_EQ(pool.calls("MemPoolAlloc"), 2 * kThreads * kRounds);
  EXPECT_EQ(pool.count("outstanding_buffers"), 0);
  EXPECT_EQ(pool.count("bad_frees"), 0);
}

TEST(MemoryConcurrency, ShareBufTableFirstUseFromManyThreads) {
  xamo_test::LogCapture log;
  std::atomic<int> failures{0};
  raceFromTheStart([&](int index) {
    hux::IonHelper helper("race");
    for (int round = 0; round < kRounds; ++round) {
      int fd = -1;
      void* data = nullptr;
      // The || stops at a failed malloc, so syncBeg never gets the descriptor -1.
      if (helper.malloc(4096, fd, &data) != 0 || helper.syncBeg(fd) != 0) {
        failures.fetch_add(1);
        continue;
      }
      memset(data, index, 4096);
      if (helper.syncEnd(fd) != 0 || helper.free(fd, &data) != 0) failures.fetch_add(1);
    }
  });
  EXPECT_EQ(failures.load(), 0);
  // Eight helpers race to build the table, and a single dlopen line shows that only one of them
  // did.
  EXPECT_EQ(log.count("dlopen libxamo.mempool.so"), 1u);
  EXPECT_EQ(log.count("construct this "), static_cast<size_t>(kThreads));
  xamo_test::StandIn pool = xamo_test::StandIn::memPool();
  EXPECT_EQ(pool.count("outstanding_share_buffers"), 0);
  // Each helper dies when its thread's work returns, and the join comes before this check, so all
  // eight handlers must be back.
  EXPECT_EQ(pool.count("outstanding_handlers"), 0);
}
