// SPDX-License-Identifier: Apache-2.0
// The fixture of the inference helper tests that run on both stand-ins, the
// builders of their records, and the runtime's entry points for checks below
// the helper.
#ifndef XAMO_TESTS_XDNN_XDNN_TEST_SUPPORT_H
#define XAMO_TESTS_XDNN_XDNN_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include "common/standin_hooks.h"
#include "xdnn/xdnn_builders.h"

namespace xamo_test {

// Base of the fixtures that run the helper on both stand-ins: their hooks
// bound before each test; no runtime object, bad free or failure armed
// left after it, nor (unless a fixture turns the check off) a pool buffer.
class StandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RuntimeHooks::get().ready());
    ASSERT_TRUE(PoolHooks::get().ready());
  }
  void TearDown() override {
    RuntimeHooks& runtime = RuntimeHooks::get();
    runtime.failClear();
    EXPECT_TRUE(runtime.nothingAlive()) << "nets " << runtime.liveNets() << " sessions "
                                        << runtime.liveSessions() << " tensors "
                                        << runtime.liveTensors();
    if (mExpectNoPoolBuffers) {
      EXPECT_EQ(PoolHooks::get().outstandingBuffers(), 0);
    }
    EXPECT_EQ(PoolHooks::get().badFrees(), 0);
  }

  bool mExpectNoPoolBuffers = true;
};

// A runtime entry point, loaded from the stand-in, for checks made below the
// helper; a missing one fails the test.
template <typename Fn>
Fn runtimeEntry(const char* name) {
  auto fn = findHook<Fn>(kRuntimeLib, name, IfNotLoaded::Load);
  EXPECT_NE(fn, nullptr) << name;
  return fn;
}

}  // namespace xamo_test

#define XDNN_ENTRY(name) xamo_test::runtimeEntry<decltype(&name)>(#name)

#endif  // XAMO_TESTS_XDNN_XDNN_TEST_SUPPORT_H
