// SPDX-License-Identifier: Apache-2.0
// The tensor map: element type codes, formats, lookups by name and position,
// binding caller buffers, and who gives which buffer back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "hux/hux_debug.h"
#include "hux/hux_memory.h"
#include "hux/xdnn_helper.h"
#include "utils/xdnn_tensor_map.h"
#include "xdnn/xdnn_model_files.h"
#include "xdnn/xdnn_test_support.h"

using hux::XDNNBuff;
using hux::XDNNHelper;
using hux::XDNNInitParam;
using xamo_test::LogCapture;
using xamo_test::PoolHooks;
using xamo_test::RuntimeHooks;

namespace {

// Compares the fields one by one. The memory is compared by pointer, not by content, and scale and
// zeroPoint must be exactly equal, which holds as long as a record is copied and not recomputed. A
// field left out here would go unchecked in the tests that expect a record to stay as it was.
bool sameBuff(const XDNNBuff& a, const XDNNBuff& b) {
  return memcmp(a.shape_nhwc, b.shape_nhwc, sizeof(a.shape_nhwc)) == 0 && a.type == b.type &&
         a.size == b.size && a.fd == b.fd && a.offset == b.offset && a.data == b.data &&
         a.scale == b.scale && a.zeroPoint == b.zeroPoint;
}


// Returns the text of the first line logged at error priority, after stripHead(), and does not
// look at later ones. Without such a line it returns a marker, so the caller's EXPECT_EQ fails
// with readable text instead of comparing against an empty string.
std::string onlyError(const LogCapture& capture) {
  for (const xamo_test::LogLine& line : capture.lines()) {
    if (line.prio == hux::HUX_PRIO_ERROR) return xamo_test::stripHead(line.text);
  }
  return "<no error line>";
}

// Two inputs and two outputs of different shapes, so entries are told apart
// by what getBuff reports.
const char* kTwoByTwoModel =
    "graph\n"
    "input first 1 2 2 1 float32 scale=0.5 zero=3\n"
    "input second 1 3 3 1 float32\n"
    "output small 1 2 2 1 float32\n"
    "output large 1 3 3 1 float32\n"
    "op copy first small\n"
    "op copy second large\n";

// gtest makes a new fixture object for every test, so each test has its own pool. The pool is a
// member and outlives TearDown(), and the tests that take buffers from it check the outstanding
// count themselves.
class Binding : public xamo_test::StandInTest {
 protected:
  Binding() { mExpectNoPoolBuffers = false; }
  hux::MemAlloctor pool{xamo_test::testPoolHandle(), "xdnn", "binding"};
};

}  // namespace

TEST_F(Binding, TypeCodesPerInferenceType) {
  // Session types: input 7 (a float32 layout), output 5 (int16); a second
  // model: input 9 (another float32 layout), output 2 (uint8).
  std::string modelA = xamo_test::writeModel(
      "binding_types_a.xdnn",
      "graph\ninput in 1 2 2 1 float32_packed\noutput out 1 2 2 1 int16\nop copy in out\n");
  std::string modelB = xamo_test::writeModel(
      "binding_types_b.xdnn",
      "graph\ninput in 1 2 2 1 float32_padded\noutput out 1 2 2 1 uint8\nop copy in out\n");
  struct Case {
    int inferType;
    int inA, outA, inB, outB;
  };
  // Types 1, 2, 5 and 12 expect 8 on both sides, type 3 expects 2, and types 4 and 10 expect 2 in
  // and 1 out, whatever the session reports. Types 6 to 9 and 11 follow the session: the outputs
  // stay 5 for model A and 2 for model B, while the input layouts 7 and 9 both become 8.
  const Case cases[] = {
      {1, 8, 8, 8, 8},  {2, 8, 8, 8, 8},  {3, 2, 2, 2, 2},  {4, 2, 1, 2, 1},
      {5, 8, 8, 8, 8},  {6, 8, 5, 8, 2},  {7, 8, 5, 8, 2},  {8, 8, 5, 8, 2},
      {9, 8, 5, 8, 2},  {10, 2, 1, 2, 1}, {11, 8, 5, 8, 2}, {12, 8, 8, 8, 8},
  };
  for (const Case& c : cases) {
    for (const std::string& model : {modelA, modelB}) {
      SCOPED_TRACE("inferType " + std::to_string(c.inferType) + " " + model);
      bool isA = model == modelA;
      XDNNInitParam param = xamo_test::initParam(model, c.inferType);
      XDNNHelper helper;
      // Cleared just before init, so the count below covers this helper alone: one type query for
      // the input and one for the output make 2.
      RuntimeHooks::get().resetLog();
      ASSERT_EQ(helper.init(param), 0);
      // The runtime is asked for the type whether or not its answer is used.
      EXPECT_EQ(RuntimeHooks::get().countCalls("xdnnTensorGetType("), 2);
      XDNNBuff in, out;
      ASSERT_EQ(helper.getBuff(in, hux::XDNN_BUFF_INPUT, 0, nullptr), 0);
      ASSERT_EQ(helper.getBuff(out, hux::XDNN_BUFF_OUTPUT, 0, nullptr), 0);
      EXPECT_EQ(in.type, isA ? c.inA : c.inB);
      EXPECT_EQ(out.type, isA ? c.outA : c.outB);
      EXPECT_EQ(helper.deinit(), 0);
    }
  }
}

TEST_F(Binding, TypeCodeRuleDirectly) {
  // Inference types outside the fixed table pass every other runtime code on.
  EXPECT_EQ(hux::tensorTypeCode(6, true, 3), 3);
  EXPECT_EQ(hux::tensorTypeCode(11, false, 1), 1);
  // Types 0 and 13 lie on either side of the 1 to 12 that the table above covers. Runtime codes 9
  // and 7 are float32 layouts and still come out as 8.
  EXPECT_EQ(hux::tensorTypeCode(0, true, 9), 8);
  EXPECT_EQ(hux::tensorTypeCode(13, false, 7), 8);
}

TEST_F(Binding, HostTensorFormats) {
  struct Case {
    const char* format;
    const char* create;  // the host tensor's creation call
  };
  // The first four arguments are the shape, the fifth is the layout and the sixth the type code.
  // An unspecified format gives the same layout value, 1, as nhwc; nchw alone gives 2. The shape
  // stays in the order 1, 2, 2, 1 in all three cases.
  const Case cases[] = {{"unspecified", "xdnnTensorCreate(1, 2, 2, 1, 1, 8, 0)"},
                        {"nhwc", "xdnnTensorCreate(1, 2, 2, 1, 1, 8, 0)"},
                        {"nchw", "xdnnTensorCreate(1, 2, 2, 1, 2, 8, 0)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    std::string model = xamo_test::writeModel(
        std::string("binding_format_") + c.format + ".xdnn",
        std::string("graph\ninput in 1 2 2 1 float32 format=") + c.format +
            "\noutput out 1 2 2 1 float32\nop copy in out\n");
    XDNNInitParam param = xamo_test::initParam(model, 1);
    XDNNHelper helper;
    RuntimeHooks::get().resetLog();
    ASSERT_EQ(helper.init(param), 0);
    std::vector<std::string> calls = RuntimeHooks::get().calls();
    // The input is mapped before the output, so the first creation call belongs to the input, the
    // one tensor whose format the model text varies. The output's creation call comes later and is
    // not compared.
    auto first = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
      return call.rfind("xdnnTensorCreate(", 0) == 0;
    });
    // The iterator is dereferenced next, so a log without a creation call has to end the test
    // here.
    ASSERT_NE(first, calls.end());
    EXPECT_EQ(*first, c.create);
    EXPECT_EQ(helper.deinit(), 0);
  }
}

TEST_F(Binding, LookupsByNameByIndexBothAndNeither) {
  std::string model = xamo_test::writeModel("binding_lookup.xdnn", kTwoByTwoModel);
  // The second input is found by position; its entry has no name.
  XDNNInitParam param =
      xamo_test::initParam(model, 2, {xamo_test::nodeCfg("first"), xamo_test::nodeCfg("")},
                           {xamo_test::nodeCfg("small"), xamo_test::nodeCfg("large")});
  XDNNHelper helper;
  ASSERT_EQ(helper.init(param), 0);

  struct Case {
    const char* what;
    int buffType;
    int index;
    const char* name;
    int expected;
    int height;  // 2: first/small, 3: second/large
  };
  // Index -1 stands for no index, and a null or empty name for no name. Entries are tried in order
  // and one matches by its name or by its position, whichever fits first: for "large" with index
  // 0, entry 0 matches by position before entry 1 is compared by name, so the height is 2. The
  // name "second" is not found because the lookup uses the configured name, which is empty, and
  // not the model's.
  const Case cases[] = {
      {"by name", hux::XDNN_BUFF_INPUT, -1, "first", 0, 2},
      {"by index", hux::XDNN_BUFF_INPUT, 1, nullptr, 0, 3},
      {"unknown name, known index", hux::XDNN_BUFF_INPUT, 1, "nothing", 0, 3},
      {"name of entry 1, index 0: entry 0 comes first", hux::XDNN_BUFF_OUTPUT, 0, "large", 0, 2},
      {"name of entry 0, index 1: entry 0 comes first", hux::XDNN_BUFF_OUTPUT, 1, "small", 0, 2},
      {"position-found entry has no name", hux::XDNN_BUFF_INPUT, -1, "second", 3, 0},
      {"neither", hux::XDNN_BUFF_INPUT, -1, "", 3, 0},
      {"index out of range", hux::XDNN_BUFF_OUTPUT, 2, nullptr, 3, 0},
      {"any non-zero type selects outputs", 7, -1, "large", 0, 3},
      {"input name among outputs", hux::XDNN_BUFF_OUTPUT, -1, "first", 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XDNNBuff buff;
    // A new capture for each case keeps an earlier case's error line out of onlyError().
    LogCapture capture;
    EXPECT_EQ(helper.getBuff(buff, static_cast<hux::XDNNBuffType>(c.buffType), c.index, c.name),
              c.expected);
    if (c.expected == 0) {
      EXPECT_EQ(buff.shape_nhwc[1], c.height);
    } else {
      // A null name is logged as empty text, so the index-out-of-range case expects two spaces
      // between "name" and "buffType".
      EXPECT_EQ(onlyError(capture), std::string("cannot find tensorData for name ") +
                                        (c.name ? c.name : "") + " buffType " +
                                        std::to_string(c.buffType));
    }
  }

  // The record describes the host tensor and the model tensor's quantisation.
  XDNNBuff first;
  ASSERT_EQ(helper.getBuff(first, hux::XDNN_BUFF_INPUT, 0, "first"), 0);
  // The size is in bytes: 1 x 2 x 2 x 1 elements of 4 bytes make 16.
  EXPECT_EQ(first.size, 16);
  EXPECT_EQ(first.type, 8);
  EXPECT_EQ(first.data, nullptr) << "no memory until a buffer is bound";
  EXPECT_LE(first.fd, 0);
  EXPECT_EQ(first.offset, 0);
  EXPECT_FLOAT_EQ(first.scale, 0.5f);
  EXPECT_EQ(first.zeroPoint, 3);

  unsigned char on = 1;
  LogCapture capture;
  // Index 0 names an existing input, so the lookup succeeds and the error comes from the key. The
  // result 4 is distinct from the 3 of a failed lookup.
  EXPECT_EQ(helper.setBuffParam(0x103, &on, hux::XDNN_BUFF_INPUT, 0, nullptr), 4);
  EXPECT_EQ(onlyError(capture), "unsupported key 0x103");
  EXPECT_EQ(helper.deinit(), 0);
}

TEST_F(Binding, PlainShareAndOffsetShareBuffers) {
  std::string model = xamo_test::writeModel("binding_bind.xdnn", xamo_test::scaleModelText());
  XDNNInitParam param = xamo_test::initParam(model, 1);
  XDNNHelper helper;
  ASSERT_EQ(helper.init(param, &pool, hux::XDNN_LOAD_FROM_PATH), 0);
  // The scale model's tensors hold 1 x 4 x 4 x 3 = 48 floats, so 192 bytes; the same 192 appears
  // in the expected attach calls.
  const int bytes = 4 * 4 * 3 * 4;

  std::vector<float> plain(48);
  int fd = 0, offset = 0;
  void* poolData = nullptr;
  void* share = pool.malloc(bytes, fd, &poolData, offset);
  ASSERT_NE(share, nullptr);
  auto setShareOffset = PoolHooks::get().setShareOffset;
  ASSERT_NE(setShareOffset, nullptr);
  // While this is set, the pool hands out share buffers that start 4096 bytes into their
  // descriptor. It goes back to 0 before the next ASSERT, because a failed ASSERT leaves the test
  // and would skip the reset.
  setShareOffset(4096);
  int fdOffset = 0, offsetOffset = 0;
  void* shareAtOffset = pool.malloc(bytes, fdOffset, &poolData, offsetOffset);
  setShareOffset(0);
  ASSERT_NE(shareAtOffset, nullptr);
  ASSERT_EQ(offsetOffset, 4096);

  struct Case {
    const char* what;
    XDNNBuff buff;
    std::string attach;  // the runtime call that attaches the memory
  };
  XDNNBuff plainBuff = xamo_test::floatBuff(plain.data());
  XDNNBuff shareBuff = xamo_test::floatBuff(share);
  shareBuff.fd = fd;
  XDNNBuff offsetBuff = xamo_test::floatBuff(shareAtOffset);
  offsetBuff.fd = fdOffset;
  offsetBuff.offset = offsetOffset;
  // Fields the map does not interpret are kept as the caller gave them.
  offsetBuff.type = 2;
  offsetBuff.scale = 0.25f;
  offsetBuff.zeroPoint = 9;
  // The record alone picks the attach call: no positive fd gives the plain host buffer, a positive
  // fd with offset 0 the Ion call, and a positive fd with a non-zero offset the call that takes
  // both.
  const Case cases[] = {
      {"plain", plainBuff, "xdnnTensorSetHostBuffer(tensor#3, ptr, 192)"},
      {"share buffer", shareBuff, "xdnnTensorSetHostBufferIon(tensor#3, ptr, 192, " +
                                      std::to_string(fd) + ")"},
      {"share buffer at an offset", offsetBuff,
       "xdnnTensorSetOffsetedHostBuffer(tensor#3, ptr, 192, " + std::to_string(fdOffset) +
           ", 4096)"},
  };
  // The same tensor is bound three times in a row, which works because it got no memory of its own
  // at creation. The offset case has to stay last: its buffer is still bound when the model runs
  // below.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RuntimeHooks::get().resetLog();
    XDNNBuff given = c.buff;
    ASSERT_EQ(helper.setBuff(given, hux::XDNN_BUFF_INPUT, 0, nullptr), 0);
    std::vector<std::string> calls = RuntimeHooks::get().calls();
    // The entries are indexed next, so the count is asserted first. It also shows that a rebind
    // makes no further runtime call, such as creating the host tensor again.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], "xdnnTensorSetShape(tensor#3, 1, 4, 4, 3)");
    EXPECT_EQ(calls[1], "xdnnTensorInferStride(tensor#3)");
    EXPECT_EQ(calls[2], c.attach);
    EXPECT_TRUE(sameBuff(given, c.buff)) << "the caller's record is not changed";
    XDNNBuff read;
    ASSERT_EQ(helper.getBuff(read, hux::XDNN_BUFF_INPUT, 0, nullptr), 0);
    EXPECT_TRUE(sameBuff(read, c.buff));
  }
  // The runtime really reads the bytes at the offset.
  std::vector<float> out(48);
  XDNNBuff outBuff = xamo_test::floatBuff(out.data());
  ASSERT_EQ(helper.setBuff(outBuff, hux::XDNN_BUFF_OUTPUT, -1, "out"), 0);
  // The input is written after setBuff and before run, so the right output shows that the bytes
  // are read at run time and not when the buffer is bound. Element i must come out as 2 * i + 1,
  // for example 95 for i = 47.
  for (int i = 0; i < 48; ++i) static_cast<float*>(shareAtOffset)[i] = static_cast<float>(i);
  ASSERT_EQ(helper.run(), 0);
  for (int i = 0; i < 48; ++i) ASSERT_FLOAT_EQ(out[i], 2.0f * i + 1.0f) << i;

  // Nothing the caller bound is freed by deinit.
  int before = PoolHooks::get().outstandingBuffers();
  EXPECT_EQ(helper.deinit(), 0);
  EXPECT_EQ(PoolHooks::get().outstandingBuffers(), before);
  // The buffers go back to the pool after deinit, since the host tensors refer to this memory
  // until they are destroyed.
  pool.free(share);
  pool.free(shareAtOffset);
  EXPECT_EQ(PoolHooks::get().outstandingBuffers(), 0);
}

TEST_F(Binding, SetBuffFailuresLeaveTheRecord) {
  std::string model = xamo_test::writeModel("binding_fail.xdnn", xamo_test::scaleModelText());
  XDNNInitParam param = xamo_test::initParam(model, 3);
  XDNNHelper helper;
  ASSERT_EQ(helper.init(param), 0);
  std::vector<float> data(48);
  // With inference type 3 the record created by init has type 2 and no data, while the buffers
  // below carry type 8 and a pointer. A setBuff that stored its argument before failing would
  // therefore show up in sameBuff().
  XDNNBuff before;
  ASSERT_EQ(helper.getBuff(before, hux::XDNN_BUFF_INPUT, -1, "in"), 0);

  XDNNBuff plain = xamo_test::floatBuff(data.data());
  XDNNBuff share = plain;
  // This descriptor does not come from a pool. It has to be positive so that setBuff takes the
  // descriptor calls, and those are made to fail.
  share.fd = 5;
  XDNNBuff offset = share;
  offset.offset = 4096;
  // The address differs from run to run, so the expected log lines are put together here.
  char address[32];
  snprintf(address, sizeof(address), "%p", static_cast<void*>(data.data()));
  std::string a = address;
  struct Case {
    const char* entry;
    XDNNBuff buff;
    std::string line;
  };
  // The cases follow the order of calls in setBuff: shape, stride, then one of three attach calls.
  // In the attach cases the shape and stride calls have already succeeded, and the record must
  // still be the old one.
  const Case cases[] = {
      {"xdnnTensorSetShape", plain,
       "xdnnTensorSetShape failed! nodeName in buff.shape_nhwc 1 4 4 3 ret -1"},
      {"xdnnTensorInferStride", plain,
       "xdnnTensorInferStride failed! nodeName in buff.shape_nhwc 1 4 4 3 ret -1"},
      {"xdnnTensorSetHostBuffer", plain,
       "xdnnTensorSetHostBuffer failed! nodeName in buff.data " + a + " buff.size 192 ret -1"},
      {"xdnnTensorSetHostBufferIon", share,
       "xdnnTensorSetHostBufferIon failed! nodeName in buff.data " + a +
           " buff.size 192 buff.fd 5 ret -1"},
      {"xdnnTensorSetOffsetedHostBuffer", offset,
       "xdnnTensorSetOffsetedHostBuffer failed! nodeName in buff.data " + a +
           " buff.size 192 buff.fd 5 buff.offset 4096 ret -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    // The injected -1 must come back unchanged as the result of setBuff and also appear as "ret
    // -1" in the log line.
    RuntimeHooks::get().fail(c.entry, -1);
    LogCapture capture;
    XDNNBuff given = c.buff;
    EXPECT_EQ(helper.setBuff(given, hux::XDNN_BUFF_INPUT, -1, "in"), -1);
    EXPECT_EQ(onlyError(capture), c.line);
    // Cleared before the next case, so that a failure left over from an earlier call cannot stop
    // setBuff before it reaches the call under test.
    RuntimeHooks::get().failClear();
    XDNNBuff after;
    ASSERT_EQ(helper.getBuff(after, hux::XDNN_BUFF_INPUT, -1, "in"), 0);
    EXPECT_TRUE(sameBuff(after, before));
  }
  EXPECT_EQ(helper.deinit(), 0);
}

TEST_F(Binding, TensorMemoryAtCreationAndItsRelease) {
  std::string model = xamo_test::writeModel("binding_alloc.xdnn", kTwoByTwoModel);
  struct Case {
    const char* what;
    bool withPool;
    hux::XDNNNodeCfg cfg;
    bool setBuffRefused;  // the tensor got its memory at creation
    int poolBuffers;      // pool buffers the engine holds for the tensor
    bool hasFd;
  };
  // The last two arguments of nodeCfg are alloc and memType. With a pool and memType 1 the engine
  // takes a pool buffer whether or not alloc is set, and alloc then decides whether setBuff is
  // refused. Without a pool, memType 1 with alloc still yields a descriptor but no pool buffer.
  // With memType 0, alloc yields memory without a descriptor, and no alloc yields none.
  const Case cases[] = {
      {"engine share buffer, alloc set", true, xamo_test::nodeCfg("first", true, 1), true, 1, true},
      {"engine share buffer, alloc clear", true, xamo_test::nodeCfg("first", false, 1), false, 1,
       true},
      {"runtime share memory", false, xamo_test::nodeCfg("first", true, 1), true, 0, true},
      {"runtime host memory", true, xamo_test::nodeCfg("first", true, 0), true, 0, false},
      {"no memory", true, xamo_test::nodeCfg("first", false, 0), false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XDNNInitParam param =
        xamo_test::initParam(model, 6, {c.cfg, xamo_test::nodeCfg("second")},
                             {xamo_test::nodeCfg("small"), xamo_test::nodeCfg("large")});
    XDNNHelper helper;
    ASSERT_EQ(helper.init(param, c.withPool ? &pool : nullptr, hux::XDNN_LOAD_FROM_MEMORY), 0);
    // The test itself has taken nothing from the pool, so this count is what init took for the
    // first input.
    EXPECT_EQ(PoolHooks::get().outstandingBuffers(), c.poolBuffers);
    XDNNBuff made;
    ASSERT_EQ(helper.getBuff(made, hux::XDNN_BUFF_INPUT, 0, nullptr), 0);
    // Memory exists if the engine took a pool buffer or alloc was set. The case with alloc clear
    // and memType 1 needs the first half of the condition: its data is non-null although alloc is
    // false.
    EXPECT_EQ(made.data != nullptr, c.poolBuffers > 0 || c.cfg.alloc);
    EXPECT_EQ(made.fd > 0, c.hasFd);

    std::vector<float> mine(4, 1.0f);
    // The shape and the 16 bytes match the model's first input, so a refusal can only be due to
    // the memory the tensor already has.
    XDNNBuff buff = xamo_test::floatBuff(mine.data(), 2, 2, 1);
    LogCapture capture;
    int r = helper.setBuff(buff, hux::XDNN_BUFF_INPUT, 0, nullptr);
    if (c.setBuffRefused) {
      EXPECT_EQ(r, 6);
      EXPECT_EQ(onlyError(capture), "cannot setBuff since data tensor already alloced!");
      XDNNBuff after;
      ASSERT_EQ(helper.getBuff(after, hux::XDNN_BUFF_INPUT, 0, nullptr), 0);
      EXPECT_TRUE(sameBuff(after, made));
    } else {
      EXPECT_EQ(r, 0);
    }
    // Whatever the engine took from the pool goes back at deinit, also when
    // a caller buffer replaced it.
    EXPECT_EQ(helper.deinit(), 0);
    EXPECT_EQ(PoolHooks::get().outstandingBuffers(), 0);
    EXPECT_TRUE(RuntimeHooks::get().nothingAlive());
  }
}
