// SPDX-License-Identifier: Apache-2.0
// The stand-in's test hooks: the call log, failure injection and the live
// object counts.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "xdnn_test_support.h"

using xdnn_test::callLog;
using xdnn_test::compileModel;

namespace {

// Runs the xdnn entry points and compares what the hooks report afterwards: recorded text,
// injected results and live counts. The log, the failures and the counts outlive a single test, so
// the fixture clears failures and log before a test and failures again after it. Object numbers
// restart only when nothing is alive, so a test that leaves a net, session or tensor behind would
// shift the numbers a later test expects. Tests therefore destroy what they create, even where
// creation is not the point.
class XdnnHostHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    xdnn_host_fail_clear();
    xdnn_host_reset_log();
  }
  // Also runs after a failed ASSERT, so an injected failure cannot leak into tests outside this
  // fixture.
  void TearDown() override { xdnn_host_fail_clear(); }
};

// Results are mostly ignored here because the log is the subject: one ordered comparison covers
// argument formatting, object numbering and failed calls. Enums and bools are logged as integers,
// so NHWC, FLOAT32 and false end the xdnnTensorCreate record as 1, 8, 0.
TEST_F(XdnnHostHooks, EachCallIsRecordedWithItsArguments) {
  const std::vector<uint8_t> model = compileModel(
      "input in 1 2 2 1 float32\noutput out 1 2 2 1 float32\nop copy in out\n");
  xdnn_net_t net = xdnnNetCreate();
  xdnnNetSetThreadsNum(net, 4);
  xdnnNetSetGpuFloat16(net, true);
  xdnnNetSetRuntimeSharedBuffer(net, nullptr, 1, 0, 2);
  xdnnNetLoadModelFromMemory(net, model.data(), static_cast<int64_t>(model.size()), 0);
  xdnn_session_t session = xdnnNetCreateSession(net, "DEFAULT_SESS_NAME");
  int64_t count = 0;
  xdnnSessionGetNumInputs(session, &count);
  xdnn_tensor_t in = xdnnSessionGetInputTensorByIndex(session, 0);
  xdnn_tensor_t host = xdnnTensorCreate(1, 2, 2, 1, XDNN_FORMAT_NHWC, XDNN_TYPE_FLOAT32, false);
  xdnnTensorUpload(in, host);  // fails (no buffer): still recorded
  xdnnSessionGetOutputTensor(session, nullptr);
  xdnnTensorDestroy(host);
  xdnnNetReleaseSession(net, session);
  xdnnNetDestroy(net);
  // Same pointer value as before, but the net is gone, so the record says "ptr" instead of
  // "net#1".
  xdnnNetSetThreadsNum(net, 2);  // a stale handle is no longer named

  const std::vector<std::string> expected = {
      "xdnnNetCreate()",
      "xdnnNetSetThreadsNum(net#1, 4)",
      "xdnnNetSetGpuFloat16(net#1, 1)",
      "xdnnNetSetRuntimeSharedBuffer(net#1, null, 1, 0, 2)",
      "xdnnNetLoadModelFromMemory(net#1, ptr, " + std::to_string(model.size()) + ", 0)",
      "xdnnNetCreateSession(net#1, \"DEFAULT_SESS_NAME\")",
      "xdnnSessionGetNumInputs(session#1, ptr)",
      // the session's tensors are numbered when it is made: in 1, out 2
      "xdnnSessionGetInputTensorByIndex(session#1, 0)",
      "xdnnTensorCreate(1, 2, 2, 1, 1, 8, 0)",
      "xdnnTensorUpload(tensor#1, tensor#3)",
      "xdnnSessionGetOutputTensor(session#1, null)",
      "xdnnTensorDestroy(tensor#3)",
      "xdnnNetReleaseSession(net#1, session#1)",
      "xdnnNetDestroy(net#1)",
      "xdnnNetSetThreadsNum(ptr, 2)",
  };
  EXPECT_EQ(callLog(), expected);
  // One past the last record and a negative index both give null, so a reader can walk the log
  // until null.
  EXPECT_EQ(xdnn_host_call(static_cast<int>(expected.size())), nullptr);
  EXPECT_EQ(xdnn_host_call(-1), nullptr);

  // Nothing is alive, so a reset numbers from 1 again.
  xdnn_host_reset_log();
  EXPECT_EQ(xdnn_host_call_count(), 0);
  xdnn_net_t again = xdnnNetCreate();
  xdnnNetDestroy(again);
  EXPECT_EQ(callLog(), (std::vector<std::string>{"xdnnNetCreate()", "xdnnNetDestroy(net#1)"}));
}

// The reset empties the log but must not reuse a number still in use: the first net stays net#1
// although its creation record is gone, and the second becomes net#2.
TEST_F(XdnnHostHooks, NumberingGoesOnWhileObjectsAreAlive) {
  xdnn_net_t first = xdnnNetCreate();
  xdnn_host_reset_log();
  xdnn_net_t second = xdnnNetCreate();
  xdnnNetDestroy(first);
  xdnnNetDestroy(second);
  EXPECT_EQ(callLog(), (std::vector<std::string>{"xdnnNetCreate()", "xdnnNetDestroy(net#1)", "xdnnNetDestroy(net#2)"}));
}

TEST_F(XdnnHostHooks, InjectedFailuresAnswerUntilCleared) {
  xdnn_host_fail("xdnnNetCreate", 1);
  xdnn_host_fail("xdnnGetVersion", 1);
  // The injected value is returned as it stands, so the null session passed below does not matter.
  xdnn_host_fail("xdnnSessionRun", -42);
  xdnn_host_fail("xdnnTensorGetBatch", 17);
  xdnn_host_fail("noSuchEntry", 3);  // ignored, with a note on stderr
  EXPECT_EQ(xdnnNetCreate(), nullptr);
  EXPECT_EQ(xdnnNetCreate(), nullptr);  // until cleared, not just once
  EXPECT_EQ(xdnnGetVersion(), nullptr);
  EXPECT_EQ(xdnnSessionRun(nullptr), -42);
  EXPECT_EQ(xdnnTensorGetBatch(nullptr), 17);
  EXPECT_EQ(xdnn_host_live_nets(), 0);  // the failing call made nothing
  // Injected calls are logged too: two creates, one version, one run and one batch query make 5.
  // The hook calls themselves add nothing.
  EXPECT_EQ(xdnn_host_call_count(), 5);

  // A value of 0 removes the failure of this one entry.
  xdnn_host_fail("xdnnNetCreate", 0);
  xdnn_net_t net = xdnnNetCreate();
  ASSERT_NE(net, nullptr);
  EXPECT_EQ(xdnnGetVersion(), nullptr);  // other failures stay
  // A failing destroy changes nothing either.
  xdnn_host_fail("xdnnNetDestroy", -9);
  // The net survives the refused destroy, so the handle stays valid and is destroyed for real
  // below.
  EXPECT_EQ(xdnnNetDestroy(net), -9);
  EXPECT_EQ(xdnn_host_live_nets(), 1);
  xdnn_host_fail_clear();
  EXPECT_NE(xdnnGetVersion(), nullptr);
  EXPECT_EQ(xdnnNetDestroy(net), XDNN_OK);
  EXPECT_EQ(xdnn_host_live_nets(), 0);
}

TEST_F(XdnnHostHooks, LiveCountsFollowOwnership) {
  const std::vector<uint8_t> model = compileModel(
      "input in 1 1 1 1 float32\noutput out 1 1 1 1 float32\nop copy in out\n");
  xdnn_net_t net = xdnnNetCreate();
  ASSERT_EQ(xdnnNetLoadModelFromMemory(net, model.data(), static_cast<int64_t>(model.size()), 0), XDNN_OK);
  xdnn_session_t session = xdnnNetCreateSession(net, "a");
  ASSERT_NE(xdnnSessionClone(session, "b"), nullptr);
  xdnn_tensor_t host = xdnnTensorCreate(1, 1, 1, 1, XDNN_FORMAT_NHWC, XDNN_TYPE_FLOAT32, true);
  xdnn_tensor_t ion = xdnnTensorCreateIon(1, 1, 1, 1, XDNN_FORMAT_NHWC, XDNN_TYPE_FLOAT32);
  EXPECT_EQ(xdnn_host_live_nets(), 1);
  EXPECT_EQ(xdnn_host_live_sessions(), 2);
  // Just host and ion count; the inputs and outputs of the two sessions do not.
  EXPECT_EQ(xdnn_host_live_tensors(), 2);  // session tensors go with their session

  ASSERT_EQ(xdnnNetReleaseSession(net, session), XDNN_OK);
  EXPECT_EQ(xdnn_host_live_sessions(), 1);
  ASSERT_EQ(xdnnNetDestroy(net), XDNN_OK);  // takes the clone with it
  EXPECT_EQ(xdnn_host_live_nets(), 0);
  EXPECT_EQ(xdnn_host_live_sessions(), 0);
  // Tensors made directly belong to the caller, so destroying the net leaves both alive.
  EXPECT_EQ(xdnn_host_live_tensors(), 2);
  ASSERT_EQ(xdnnTensorDestroy(host), XDNN_OK);
  ASSERT_EQ(xdnnTensorDestroy(ion), XDNN_OK);
  EXPECT_EQ(xdnn_host_live_tensors(), 0);
}

TEST_F(XdnnHostHooks, ThreadsMayCallAndInspectAtOnce) {
  const std::vector<uint8_t> model = compileModel(
      "input in 1 4 4 2 float32\noutput out 1 4 4 2 float32\nop box3x3 in out\n");
  // The nine logged calls are those from xdnnNetCreate to xdnnNetDestroy in the loop; hooks are
  // not logged. The total is 4 * 50 * 9 = 1800, which must stay below the 4096 records the log
  // keeps, or the exact count below fails. With these threads and calls, 113 rounds (4068) still
  // fit and 114 (4104) do not.
  constexpr int kThreads = 4, kRounds = 50, kCallsPerRound = 9;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        xdnn_net_t net = xdnnNetCreate();
        int result = xdnnNetLoadModelFromMemory(net, model.data(), static_cast<int64_t>(model.size()), 0);
        xdnn_session_t session = xdnnNetCreateSession(net, "s");
        xdnn_tensor_t host = xdnnTensorCreate(1, 4, 4, 2, XDNN_FORMAT_NHWC, XDNN_TYPE_FLOAT32, true);
        xdnn_tensor_t in = xdnnSessionGetInputTensorByIndex(session, 0);
        // OR-ing keeps any nonzero status until the single check at the end of the round.
        result |= xdnnTensorUpload(in, host);
        result |= xdnnSessionRun(session);
        result |= xdnnTensorDestroy(host);
        result |= xdnnNetDestroy(net);
        // This thread has already logged calls, so record 0 must exist, whichever thread wrote it.
        if (result != XDNN_OK || xdnn_host_call(0) == nullptr) failures++;
        // The value depends on what other threads hold at that moment, so it is not checked; the
        // call just exercises reading during changes.
        xdnn_host_live_tensors();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(xdnn_host_call_count(), kThreads * kRounds * kCallsPerRound);
  EXPECT_EQ(xdnn_host_live_nets(), 0);
  EXPECT_EQ(xdnn_host_live_tensors(), 0);
}

// A long run keeps the latest 4096 records, oldest first, and no more.
TEST_F(XdnnHostHooks, LogKeepsTheLatestRecords) {
  constexpr int kCalls = 10000, kKept = 4096;
  for (int i = 0; i < kCalls; ++i) xdnnNetSetThreadsNum(nullptr, i);
  ASSERT_EQ(xdnn_host_call_count(), kKept);
  // Of calls 0 to 9999 the first 5904 are dropped, so index 0 holds the call with 5904 and index
  // 4095 the one with 9999.
  EXPECT_STREQ(xdnn_host_call(0), ("xdnnNetSetThreadsNum(null, " + std::to_string(kCalls - kKept) + ")").c_str());
  EXPECT_STREQ(xdnn_host_call(kKept - 1), ("xdnnNetSetThreadsNum(null, " + std::to_string(kCalls - 1) + ")").c_str());
  EXPECT_EQ(xdnn_host_call(kKept), nullptr);
}

TEST_F(XdnnHostHooks, SwitchedOffLogRecordsNothing) {
  xdnn_host_set_call_log(0);
  xdnnNetDestroy(nullptr);
  // SetUp does not switch the log back on, so leaving it off would empty the log of later tests.
  xdnn_host_set_call_log(1);
  xdnnNetDestroy(nullptr);
  EXPECT_EQ(callLog(), std::vector<std::string>{"xdnnNetDestroy(null)"});
}

}  // namespace
