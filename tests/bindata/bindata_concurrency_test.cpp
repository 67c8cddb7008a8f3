// SPDX-License-Identifier: Apache-2.0
// A loaded container read by several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bindata/bindata_fixture.h"
#include "hux/hux_bindata.h"

// Checks that BinData::get answers correctly when four threads call it on one container without a
// lock. Entry i of the 64 holds the number i, and each thread reads them all 200 times, 51200
// lookups together.
TEST(BinDataConcurrency, GetFromManyThreads) {
  std::vector<bindata_pack::PackEntry> entries;
  for (int i = 0; i < 64; ++i) {
    entries.push_back(xamo_test::entry("entry_" + std::to_string(i), 4, {1}, {std::to_string(i)}));
  }
  hux::BinData bin(xamo_test::writeContainer("threads.bin", bindata_pack::pack(entries)));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < 64; ++i) {
          hux::BinData::BinDataInfo info = bin.get("entry_" + std::to_string(i));
          // No entry holds -1, so a lookup that returns no data counts as wrong too.
          int32_t value = -1;
          if (info.data != nullptr) memcpy(&value, info.data, sizeof(value));
          if (value != i) ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}
