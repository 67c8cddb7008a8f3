// SPDX-License-Identifier: Apache-2.0
// The facade's argument checks and option keys, before and around a model.
#include <gtest/gtest.h>

#include <string>

#include "common/log_capture.h"
#include "hux/hux_debug.h"
#include "hux/xdnn_helper.h"
#include "utils/xdnn_engine.h"
#include "xdnn/xdnn_test_support.h"

using hux::XDNNBuff;
using hux::XDNNHelper;
using xamo_test::LogCapture;
using xamo_test::stripHead;

namespace {

// Drives XDNNHelper and createEngine through calls made before a model is loaded, and pins each
// refusal by its status code together with the log line it writes. A helper built without an
// inference type has no engine and answers 6, while one built with a known type accepts keys at
// once. Tests keep a LogCapture open around the calls and clear it between them, because onlyLine
// reads a single captured line. The static operations go straight to the runtime instead, so their
// test reads the call log kept by the runtime hooks.
std::string onlyLine(const LogCapture& capture) { return stripHead(capture.single().text); }

}  // namespace

TEST(XDNNHelperChecks, EveryMemberAnswersSixWithoutAnEngine) {
  XDNNHelper helper;
  int value = 1;
  XDNNBuff buff;
  struct Case {
    const char* what;
    // The lambdas capture nothing, which lets them convert to this plain function pointer;
    // whatever a row needs has to arrive through the three parameters.
    int (*call)(XDNNHelper&, int*, XDNNBuff&);
    // Compared character for character with the logged condition, so rewording a check in the
    // helper means changing its row here.
    const char* cond;
  };
  const Case cases[] = {
      {"setInitParam", [](XDNNHelper& h, int* v, XDNNBuff&) { return h.setInitParam(0x101, v); },
       "mImpl != nullptr"},
      {"setRunParam", [](XDNNHelper& h, int* v, XDNNBuff&) { return h.setRunParam(0x201, v); },
       "mImpl != nullptr"},
      {"setBuffParam",
       [](XDNNHelper& h, int* v, XDNNBuff&) {
         // Value, name and index are all acceptable, which leaves the missing engine as the one
         // part of the condition that can fail.
         return h.setBuffParam(0x101, v, hux::XDNN_BUFF_INPUT, 0, "in");
       },
       "mImpl != nullptr && (nodeName != nullptr || index >= 0)"},
      {"setBuff",
       [](XDNNHelper& h, int*, XDNNBuff& b) { return h.setBuff(b, hux::XDNN_BUFF_INPUT, 0, "in"); },
       "mImpl != nullptr && (nodeName != nullptr || index >= 0)"},
      {"getBuff",
       [](XDNNHelper& h, int*, XDNNBuff& b) { return h.getBuff(b, hux::XDNN_BUFF_OUTPUT, 0, "o"); },
       "mImpl != nullptr && (nodeName != nullptr || index >= 0)"},
      {"run", [](XDNNHelper& h, int*, XDNNBuff&) { return h.run(); }, "mImpl != nullptr"},
      {"deinit", [](XDNNHelper& h, int*, XDNNBuff&) { return h.deinit(); }, "mImpl != nullptr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new capture for each row, so that a line from the previous member cannot be taken for this
    // one's.
    LogCapture capture;
    EXPECT_EQ(c.call(helper, &value, buff), 6);
    EXPECT_EQ(onlyLine(capture), std::string("check cond '") + c.cond + "' failed!");
    EXPECT_EQ(capture.single().prio, hux::HUX_PRIO_ERROR);
  }
}

TEST(XDNNHelperChecks, UnknownInferenceTypesMakeNoEngine) {
  // 0 and 13 sit just outside the range 1 to 12 that the next test accepts.
  for (int type : {0, 13, -1}) {
    SCOPED_TRACE(type);
    LogCapture capture;
    EXPECT_EQ(hux::createEngine(type), nullptr);
    EXPECT_EQ(onlyLine(capture), "Unknown inference type " + std::to_string(type));
    capture.clear();
    XDNNHelper helper(type);
    int deadline = 3;
    // The constructor returns no status, so a bad type shows up only here, with the same 6 as a
    // helper that was given no type.
    EXPECT_EQ(helper.setInitParam(hux::XDNN_INIT_DEADLINE_TIME, &deadline), 6);
  }
}

TEST(XDNNHelperChecks, EngineKindFollowsTheInferenceType) {
  struct Case {
    int type;
    const char* kind;
  };
  // Covers 1 to 12 once each; 5 is the single value that leads to the GPU engine.
  const Case cases[] = {{1, "threads"}, {2, "threads"}, {3, "threads"}, {4, "threads"},
                        {10, "threads"}, {12, "threads"}, {5, "gpu"}, {6, "extended"},
                        {7, "extended"}, {8, "extended"}, {9, "extended"}, {11, "extended"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    std::unique_ptr<hux::XDNNEngine> engine = hux::createEngine(c.type);
    ASSERT_NE(engine, nullptr);
    // The first matching cast wins, so an engine class that derived from an earlier one in this
    // chain would be reported as the earlier kind.
    const char* kind = dynamic_cast<hux::XDNNThreadsEngine*>(engine.get())  ? "threads"
                       : dynamic_cast<hux::XDNNGpuEngine*>(engine.get())    ? "gpu"
                       : dynamic_cast<hux::XDNNExtendedEngine*>(engine.get()) ? "extended"
                                                                              : "none";
    EXPECT_STREQ(kind, c.kind);
    // Fields start at their creation values.
    EXPECT_EQ(engine->mNet, nullptr);
    EXPECT_EQ(engine->mModelIndex, -1);
    // Creating an engine does not record the type in it: an engine made for type 5 still reads 0
    // here.
    EXPECT_EQ(engine->mInferType, 0);
  }
}

TEST(XDNNHelperChecks, InitKeysAreStoredAndOthersRefused) {
  XDNNHelper helper(6);
  int32_t deadline = 40;
  unsigned char on = 1;
  uint32_t heap = 1u << 20;
  int32_t index = 2;
  EXPECT_EQ(helper.setInitParam(hux::XDNN_INIT_DEADLINE_TIME, &deadline), 0);
  EXPECT_EQ(helper.setInitParam(hux::XDNN_INIT_GROW_HEAP, &heap), 0);
  EXPECT_EQ(helper.setInitParam(hux::XDNN_INIT_MODEL_INDEX, &index), 0);
  // These four keys all take the same one-byte value. A failure prints the key in decimal, so
  // 0x102 appears as 258.
  for (int key : {0x102, 0x103, 0x104, 0x107}) {
    EXPECT_EQ(helper.setInitParam(key, &on), 0) << key;
  }

  // Opened only after the accepted calls, so the lines read below belong to refusals.
  LogCapture capture;
  // The value pointer is valid, so 4 is about the key alone; 0x107, one below, was accepted above.
  EXPECT_EQ(helper.setInitParam(0x108, &deadline), 4);
  EXPECT_EQ(onlyLine(capture), "unsupported key 0x108");
  capture.clear();
  EXPECT_EQ(helper.setRunParam(0x202, &deadline), 4);
  EXPECT_EQ(onlyLine(capture), "unsupported key 0x202");
  capture.clear();
  // A known key with a null value gives 3, which keeps a bad value apart from an unknown key.
  EXPECT_EQ(helper.setInitParam(hux::XDNN_INIT_DEADLINE_TIME, nullptr), 3);
  EXPECT_EQ(onlyLine(capture), "check cond 'value != nullptr' failed!");
}

TEST(XDNNHelperChecks, InitRefusesIncompleteRecordsBeforeMakingAnEngine) {
  // The path need not exist, because the incomplete records are refused before a model file
  // matters.
  const hux::XDNNInitParam complete = xamo_test::initParam("/nonexistent/model.xdnn", 1);

  struct Case {
    const char* what;
    void (*spoil)(hux::XDNNInitParam&);
    // The sizes in the text come from a record with one input and one output: clearing the inputs
    // logs 0 and 1, clearing the outputs 1 and 0.
    const char* line;
  };
  const Case cases[] = {
      {"empty path", [](hux::XDNNInitParam& p) { p.modelPath.clear(); },
       "invalid parameter! modelPath must not be empty!"},
      {"no inputs", [](hux::XDNNInitParam& p) { p.iNodeCfgs.clear(); },
       "invalid parameter! iNodeCfgs.size 0 oNodeCfgs.size 1"},
      {"no outputs", [](hux::XDNNInitParam& p) { p.oNodeCfgs.clear(); },
       "invalid parameter! iNodeCfgs.size 1 oNodeCfgs.size 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row spoils its own copy, so that one missing part never hides behind another.
    hux::XDNNInitParam param = complete;
    c.spoil(param);
    XDNNHelper helper;
    LogCapture capture;
    EXPECT_EQ(helper.init(param), 3);
    EXPECT_EQ(onlyLine(capture), c.line);
    // Still no engine.
    int v = 0;
    EXPECT_EQ(helper.setInitParam(hux::XDNN_INIT_DEADLINE_TIME, &v), 6);
  }

  // An inference type without an engine.
  hux::XDNNInitParam unknown = complete;
  // Path and nodes are still present, so this record passes the completeness checks and fails only
  // when the engine is made.
  unknown.inferType = 13;
  XDNNHelper helper;
  LogCapture capture;
  EXPECT_EQ(helper.init(unknown), 6);
  // Fatal, because the two lines are indexed next. The cause is logged first, then the step of
  // init that gave up.
  ASSERT_EQ(capture.size(), 2u);
  EXPECT_EQ(stripHead(capture.lines()[0].text), "Unknown inference type 13");
  EXPECT_EQ(stripHead(capture.lines()[1].text), "createEngine failed!");
}

TEST(XDNNHelperChecks, TensorAddressNeedsANameOrAnIndex) {
  // Type 1 supplies an engine, so the first half of the condition holds and only the missing name
  // and index can fail it.
  XDNNHelper helper(1);
  XDNNBuff buff;
  unsigned char on = 1;
  LogCapture capture;
  EXPECT_EQ(helper.setBuff(buff, hux::XDNN_BUFF_INPUT, -1, nullptr), 6);
  EXPECT_EQ(helper.getBuff(buff, hux::XDNN_BUFF_INPUT, -1, nullptr), 6);
  EXPECT_EQ(helper.setBuffParam(0x101, &on, hux::XDNN_BUFF_INPUT, -1, nullptr), 6);
  EXPECT_EQ(capture.count("check cond 'mImpl != nullptr && (nodeName != nullptr || index >= 0)'"),
            3u);
  capture.clear();
  // An empty name passes the check and then matches nothing.
  EXPECT_EQ(helper.setBuff(buff, hux::XDNN_BUFF_INPUT, -1, ""), 3);
  // The two spaces after "name" surround the empty name.
  EXPECT_EQ(onlyLine(capture), "cannot find tensorData for name  buffType 0");
  capture.clear();
  // Name and index are fine here, so the call gets past the address check and stops at the null
  // value with 3 instead of 6.
  EXPECT_EQ(helper.setBuffParam(0x101, nullptr, hux::XDNN_BUFF_OUTPUT, 0, "out"), 3);
  EXPECT_EQ(onlyLine(capture), "check cond 'value != nullptr' failed!");
}

TEST(XDNNHelperChecks, DeinitTwiceOnAFreshEngine) {
  XDNNHelper helper(5);
  // Needs no earlier init: with an engine present the answer is 0, where a helper without one
  // answers 6.
  EXPECT_EQ(helper.deinit(), 0);
  EXPECT_EQ(helper.deinit(), 0);
}

TEST(XDNNHelperChecks, StaticOperationsPassThrough) {
  xamo_test::RuntimeHooks& hooks = xamo_test::RuntimeHooks::get();
  ASSERT_TRUE(hooks.ready());
  // The call list is compared by position below, so entries from earlier activity have to go
  // first.
  hooks.resetLog();
  {
    LogCapture capture;
    EXPECT_EQ(XDNNHelper::platformInit(nullptr, 1, true), 3);
    EXPECT_EQ(onlyLine(capture), "check cond 'handle != nullptr' failed!");
    capture.clear();
    EXPECT_EQ(XDNNHelper::platformUninit(nullptr), 3);
    EXPECT_EQ(onlyLine(capture), "check cond 'handle != nullptr' failed!");
  }
  EXPECT_EQ(hooks.callCount(), 0) << "a null handle never reaches the runtime";

  EXPECT_EQ(XDNNHelper::buildOpenclKernels(true), 0);
  EXPECT_EQ(XDNNHelper::buildOpenclKernels(false), 0);
  void* handle = nullptr;
  EXPECT_EQ(XDNNHelper::platformInit(&handle, 2, true), 0);
  EXPECT_EQ(XDNNHelper::platformUninit(handle), 0);
  std::vector<std::string> calls = hooks.calls();
  ASSERT_EQ(calls.size(), 4u);
  // The flag selects the argument passed on: true becomes 7 and false becomes 8.
  EXPECT_EQ(calls[0], "xdnnBuildOpenclKernels(7)");
  EXPECT_EQ(calls[1], "xdnnBuildOpenclKernels(8)");
  EXPECT_EQ(calls[2], "xdnnPlatformInit(ptr, 2, 1)");
  EXPECT_NE(handle, nullptr);
  EXPECT_EQ(calls[3], "xdnnPlatformUninit(platform#1)");

  // The runtime's codes come back unchanged.
  hooks.fail("xdnnBuildOpenclKernels", -6);
  EXPECT_EQ(XDNNHelper::buildOpenclKernels(true), -6);
  // Disarms the failure so that it cannot reach a later test in the same process.
  hooks.failClear();
}
