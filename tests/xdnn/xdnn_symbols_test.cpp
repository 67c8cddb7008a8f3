// SPDX-License-Identifier: Apache-2.0
// The runtime table against the complete host runtime, and its first use
// raced by several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/log_capture.h"
#include "hux/xdnn_helper.h"
#include "internal/xdnn_symbols.h"

using hux::XDNNSymbols;

// Exercises the runtime table with the complete library: one test walks the entry list and expects
// an address for each entry and an empty log, the other lets eight threads ask for the table at
// once. Both rely on intance() handing the same valid table to each caller.
TEST(XDNNSymbolsTable, CompleteRuntimeFillsAllSeventyEntries) {
  xamo_test::LogCapture capture;
  const XDNNSymbols* table = XDNNSymbols::intance();
  ASSERT_TRUE(table->isValid());
  EXPECT_EQ(capture.size(), 0u) << "nothing is missing, nothing is logged";
  EXPECT_EQ(XDNNSymbols::intance(), table);

  struct Entry {
    const char* name;
    const void* address;
  };
  const Entry entries[] = {
#define ENTRY(name, required) {#name, reinterpret_cast<const void*>(table->name)},
      XDNN_RUNTIME_ENTRIES(ENTRY)
#undef ENTRY
  };
  static_assert(sizeof(entries) / sizeof(entries[0]) == 70, "the runtime has 70 entry points");
  for (const Entry& entry : entries) EXPECT_NE(entry.address, nullptr) << entry.name;
  EXPECT_NE(table->xdnnGetVersion(), nullptr);
}

// The table is built once per process, so there is a race only if nothing earlier in this process
// has asked for it.
TEST(XDNNSymbolsTable, FirstUseRacedByManyThreads) {
  constexpr int kThreads = 8;
  std::atomic<int> waiting{kThreads};
  // Each thread writes only its own element, so no lock is needed, and the results are read after
  // the joins.
  std::vector<const XDNNSymbols*> seen(kThreads, nullptr);
  std::vector<int> kernels(kThreads, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Start together so that the first use really is contended.
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      seen[i] = XDNNSymbols::intance();
      // Uses the table at once, with true from even threads and false from odd ones; the initial
      // -1 marks a slot that was never written.
      kernels[i] = hux::XDNNHelper::buildOpenclKernels(i % 2 == 0);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(seen[i], seen[0]);
    EXPECT_EQ(kernels[i], 0);
  }
  ASSERT_NE(seen[0], nullptr);
  EXPECT_TRUE(seen[0]->isValid());
}
