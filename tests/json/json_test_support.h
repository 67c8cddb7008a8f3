// SPDX-License-Identifier: Apache-2.0
// Failing cJSON allocations.
#ifndef XAMO_TESTS_JSON_JSON_TEST_SUPPORT_H
#define XAMO_TESTS_JSON_JSON_TEST_SUPPORT_H

#include <cjson/cJSON.h>

#include <cstdlib>

namespace xamo_test {

// While alive, cJSON's allocation number `failAt` (1 = the next one) and
// every later one fail.
class CjsonAllocationFailure {
 public:
  explicit CjsonAllocationFailure(int failAt) {
    countdown() = failAt;
    cJSON_Hooks hooks{&CjsonAllocationFailure::allocate, &free};
    cJSON_InitHooks(&hooks);
  }
  ~CjsonAllocationFailure() { cJSON_InitHooks(nullptr); }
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

}  // namespace xamo_test

#endif  // XAMO_TESTS_JSON_JSON_TEST_SUPPORT_H
