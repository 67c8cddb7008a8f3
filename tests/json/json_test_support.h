// SPDX-License-Identifier: Apache-2.0
// Failing and counted allocations of the JSON trees.
#ifndef XAMO_TESTS_JSON_JSON_TEST_SUPPORT_H
#define XAMO_TESTS_JSON_JSON_TEST_SUPPORT_H

#include <cjson/cJSON.h>

#include <cstdlib>

#include "utils/hux_json_memory.h"

namespace xamo_test {

// While alive, the JSON trees' heap allocation number `failAt` (1 = the
// next one) and every later one fail. Where documents live in arenas, an
// allocation is a heap block or an arena chunk.
class CjsonAllocationFailure {
 public:
  explicit CjsonAllocationFailure(int failAt) {
    countdown() = failAt;
    hux::internal::setJsonHeap(&CjsonAllocationFailure::allocate, &free);
  }
  ~CjsonAllocationFailure() { hux::internal::setJsonHeap(nullptr, nullptr); }
  CjsonAllocationFailure(const CjsonAllocationFailure&) = delete;
  CjsonAllocationFailure& operator=(const CjsonAllocationFailure&) = delete;

 private:
  static int& countdown() {
    static int remaining = 0;
    return remaining;
  }
  static void* allocate(size_t size) {
    if (--countdown() <= 0) return nullptr;
    return malloc(size);
  }
};

// Counts the JSON trees' heap allocations (blocks and arena chunks) and the
// blocks still held, while alive.
class CjsonAllocationCount {
 public:
  CjsonAllocationCount() {
    counts() = Counts{};
    hux::internal::setJsonHeap(&CjsonAllocationCount::allocate, &CjsonAllocationCount::release);
  }
  ~CjsonAllocationCount() { hux::internal::setJsonHeap(nullptr, nullptr); }
  CjsonAllocationCount(const CjsonAllocationCount&) = delete;
  CjsonAllocationCount& operator=(const CjsonAllocationCount&) = delete;
  int allocations() const { return counts().allocations; }
  int held() const { return counts().held; }

 private:
  struct Counts {
    int allocations = 0;
    int held = 0;
  };
  static Counts& counts() {
    static Counts value;
    return value;
  }
  static void* allocate(size_t size) {
    void* block = malloc(size);
    if (block != nullptr) {
      ++counts().allocations;
      ++counts().held;
    }
    return block;
  }
  static void release(void* block) {
    if (block != nullptr) --counts().held;
    free(block);
  }
};

}  // namespace xamo_test

#endif  // XAMO_TESTS_JSON_JSON_TEST_SUPPORT_H
