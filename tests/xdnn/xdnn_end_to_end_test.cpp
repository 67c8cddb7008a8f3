// SPDX-License-Identifier: Apache-2.0
// Whole runs on the host runtime: a model that scales its input, from its
// path and from pool memory, a LoRA that changes the result, and the
// facade's lifecycle around them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hux/hux_memory.h"
#include "hux/xdnn_helper.h"
#include "xdnn/xdnn_model_files.h"
#include "xdnn/xdnn_test_support.h"

using hux::XDNNBuff;
using hux::XDNNHelper;
using xamo_test::PoolHooks;
using xamo_test::RuntimeHooks;

namespace {

constexpr int kElements = 4 * 4 * 3;
constexpr int kBytes = kElements * 4;

// What the scale model computes, written out plainly.
std::vector<float> scaled(const float* in, float scale, float bias) {
  std::vector<float> out(kElements);
  for (int i = 0; i < kElements; ++i) out[i] = in[i] * scale + bias;
  return out;
}

class EndToEnd : public xamo_test::StandInTest {
 protected:
  void SetUp() override {
    StandInTest::SetUp();
    param = xamo_test::initParam(
        xamo_test::writeModel("e2e_scale.xdnn", xamo_test::scaleModelText()), 0);
    param.threadsNum = 2;
  }

  // An input in a pool share buffer, filled with a ramp.
  float* poolInput(XDNNBuff& buff) {
    int fd = 0, offset = 0;
    void* handle = nullptr;
    auto* data = static_cast<float*>(pool.malloc(kBytes, fd, &handle, offset));
    EXPECT_NE(data, nullptr);
    if (data == nullptr) return nullptr;
    for (int i = 0; i < kElements; ++i) data[i] = 0.25f * i - 3.0f;
    buff = xamo_test::floatBuff(data);
    buff.fd = fd;
    return data;
  }

  hux::XDNNInitParam param;
  hux::MemAlloctor pool{xamo_test::testPoolHandle(), "xdnn", "e2e"};
};

}  // namespace

TEST_F(EndToEnd, ScaleModelFromPathAndFromPoolMemory) {
  struct Case {
    const char* what;
    int inferType;
    hux::XDNNLoadType loadType;
    const char* load;  // the runtime's loading entry
    int modelBuffersAfterInit;
  };
  const Case cases[] = {
      {"threads, path", 1, hux::XDNN_LOAD_FROM_PATH, "xdnnNetLoadModelFromPath(", 0},
      // The model bytes go back as soon as the session is warm...
      {"threads, memory", 12, hux::XDNN_LOAD_FROM_MEMORY, "xdnnNetLoadModelFromMemory(", 0},
      // ...except in the GPU engine, whose net keeps its model until deinit.
      {"gpu, memory", 5, hux::XDNN_LOAD_FROM_MEMORY, "xdnnNetLoadModelFromMemory(", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    param.inferType = c.inferType;
    XDNNHelper helper;
    RuntimeHooks::get().resetLog();
    ASSERT_EQ(helper.init(param, &pool, c.loadType), 0);
    EXPECT_EQ(RuntimeHooks::get().countCalls(c.load), 1);
    EXPECT_EQ(PoolHooks::get().outstandingBuffers(), c.modelBuffersAfterInit);

    XDNNBuff in;
    float* input = poolInput(in);
    ASSERT_NE(input, nullptr);
    std::vector<float> output(kElements, -1.0f);
    XDNNBuff out = xamo_test::floatBuff(output.data());
    ASSERT_EQ(helper.setBuff(in, hux::XDNN_BUFF_INPUT, -1, "in"), 0);
    ASSERT_EQ(helper.setBuff(out, hux::XDNN_BUFF_OUTPUT, 0, nullptr), 0);
    ASSERT_EQ(helper.run(), 0);
    EXPECT_EQ(output, scaled(input, 2.0f, 1.0f));

    // Refill and run again: the same bindings serve every frame.
    for (int i = 0; i < kElements; ++i) input[i] = static_cast<float>(i % 7);
    ASSERT_EQ(helper.run(), 0);
    EXPECT_EQ(output, scaled(input, 2.0f, 1.0f));

    ASSERT_EQ(helper.deinit(), 0);
    pool.free(input);
  }
}

TEST_F(EndToEnd, LoadTypesOtherThanMemoryReadThePath) {
  hux::MemAlloctor heapOnly("xdnn", "heap");
  struct Case {
    const char* what;
    hux::MemAlloctor* alloctor;
    int loadType;
  };
  const Case cases[] = {{"memory without an allocator", nullptr, 1},
                        {"memory with a heap allocator", &heapOnly, 1},
                        {"load type 2", &pool, 2},
                        {"load type -1", &pool, -1}};
  param.inferType = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XDNNHelper helper;
    RuntimeHooks::get().resetLog();
    ASSERT_EQ(helper.init(param, c.alloctor, static_cast<hux::XDNNLoadType>(c.loadType)), 0);
    EXPECT_EQ(RuntimeHooks::get().countCalls("xdnnNetLoadModelFromPath("), 1);
    EXPECT_EQ(RuntimeHooks::get().countCalls("xdnnNetLoadModelFromMemory("), 0);
    EXPECT_EQ(helper.deinit(), 0);
  }
}

TEST_F(EndToEnd, LoraChangesTheResultUntilCleared) {
  // Type 6 with share buffers registered around the run: the session writes
  // its result straight into the caller's output buffer (the extended engine
  // downloads nothing).
  std::string lora = xamo_test::writeLora("e2e_triple.lora", "section\nset 0 3 3 3 0 0 0\n");
  param.inferType = 6;
  param.iNodeCfgs = {xamo_test::nodeCfg("in", false, 1)};
  param.oNodeCfgs = {xamo_test::nodeCfg("out", false, 1)};
  XDNNHelper helper(6);
  ASSERT_EQ(helper.init(param, &pool, hux::XDNN_LOAD_FROM_MEMORY), 0);
  unsigned char on = 1;
  ASSERT_EQ(helper.setBuffParam(hux::XDNN_BUFF_ION_REGISTER, &on, hux::XDNN_BUFF_INPUT, 0, nullptr),
            0);
  ASSERT_EQ(
      helper.setBuffParam(hux::XDNN_BUFF_ION_REGISTER, &on, hux::XDNN_BUFF_OUTPUT, 0, nullptr), 0);
  XDNNBuff in, out;
  ASSERT_EQ(helper.getBuff(in, hux::XDNN_BUFF_INPUT, 0, nullptr), 0);
  ASSERT_EQ(helper.getBuff(out, hux::XDNN_BUFF_OUTPUT, 0, nullptr), 0);
  ASSERT_NE(in.data, nullptr);
  ASSERT_GT(in.fd, 0);
  auto* input = static_cast<float*>(in.data);
  auto* output = static_cast<const float*>(out.data);
  for (int i = 0; i < kElements; ++i) input[i] = 0.5f * i;

  ASSERT_EQ(helper.run(), 0);
  EXPECT_EQ(std::vector<float>(output, output + kElements), scaled(input, 2.0f, 1.0f));

  ASSERT_EQ(helper.setRunParam(hux::XDNN_RUN_LORA_PATH, const_cast<char*>(lora.c_str())), 0);
  RuntimeHooks::get().resetLog();
  ASSERT_EQ(helper.run(), 0);
  EXPECT_EQ(std::vector<float>(output, output + kElements), scaled(input, 3.0f, 0.0f));
  EXPECT_EQ(RuntimeHooks::get().countCalls("xdnnSessionApplySection("), 1);
  EXPECT_EQ(PoolHooks::get().outstandingBuffers(), 2) << "the LoRA buffer went back";

  // A null path clears the LoRA: no more sections are applied.
  ASSERT_EQ(helper.setRunParam(hux::XDNN_RUN_LORA_PATH, nullptr), 0);
  RuntimeHooks::get().resetLog();
  ASSERT_EQ(helper.run(), 0);
  EXPECT_EQ(RuntimeHooks::get().countCalls("xdnnSessionApplySection("), 0);
  ASSERT_EQ(helper.deinit(), 0);
}

TEST_F(EndToEnd, EngineKindIsFixedAtCreation) {
  // A GPU engine initialised for runtime type 1 stays a GPU engine.
  param.inferType = 1;
  XDNNHelper gpu(5);
  RuntimeHooks::get().resetLog();
  ASSERT_EQ(gpu.init(param), 0);
  EXPECT_EQ(RuntimeHooks::get().countCalls("xdnnNetSetInferenceType(net#1, 1)"), 1);
  EXPECT_EQ(RuntimeHooks::get().countCalls("xdnnNetSetGpuFloat16("), 1);
  EXPECT_EQ(RuntimeHooks::get().countCalls("xdnnNetSetThreadsNum("), 0);
  EXPECT_EQ(RuntimeHooks::get().countCalls("xdnnNetUnloadModel("), 0);
  EXPECT_EQ(gpu.deinit(), 0);

  // No engine for type 13; init with a valid type makes one.
  XDNNHelper late(13);
  param.inferType = 2;
  EXPECT_EQ(late.init(param), 0);
  int32_t deadline = 5;
  EXPECT_EQ(late.setInitParam(hux::XDNN_INIT_DEADLINE_TIME, &deadline), 0);
  EXPECT_EQ(late.deinit(), 0);
  EXPECT_EQ(late.deinit(), 0) << "nothing left to release";
}

TEST_F(EndToEnd, InitAgainWithoutDeinitReleasesTheEarlierSetup) {
  param.inferType = 1;
  param.iNodeCfgs = {xamo_test::nodeCfg("in", false, 1)};  // an engine share buffer
  XDNNHelper helper;
  ASSERT_EQ(helper.init(param, &pool, hux::XDNN_LOAD_FROM_MEMORY), 0);
  int nets = RuntimeHooks::get().liveNets();
  int tensors = RuntimeHooks::get().liveTensors();
  int buffers = PoolHooks::get().outstandingBuffers();
  ASSERT_EQ(helper.init(param, &pool, hux::XDNN_LOAD_FROM_MEMORY), 0);
  EXPECT_EQ(RuntimeHooks::get().liveNets(), nets);
  EXPECT_EQ(RuntimeHooks::get().liveTensors(), tensors);
  EXPECT_EQ(PoolHooks::get().outstandingBuffers(), buffers);
  ASSERT_EQ(helper.deinit(), 0);
}

// A share buffer that the engine takes from the pool for a tensor may start
// at an offset within its descriptor; the runtime must see that buffer's
// bytes, not those at the descriptor's start.
TEST_F(EndToEnd, EnginePoolBufferAtAnOffsetIsBoundAtThatOffset) {
  auto setShareOffset = PoolHooks::get().setShareOffset;
  param.inferType = 1;
  param.iNodeCfgs = {xamo_test::nodeCfg("in", false, 1)};
  XDNNHelper helper;
  setShareOffset(4096);
  int status = helper.init(param, &pool, hux::XDNN_LOAD_FROM_PATH);
  setShareOffset(0);
  ASSERT_EQ(status, 0);

  XDNNBuff in;
  ASSERT_EQ(helper.getBuff(in, hux::XDNN_BUFF_INPUT, 0, "in"), 0);
  ASSERT_NE(in.data, nullptr);
  EXPECT_EQ(in.offset, 4096);
  auto* input = static_cast<float*>(in.data);
  for (int i = 0; i < kElements; ++i) input[i] = 0.5f * i - 4.0f;
  std::vector<float> output(kElements, -1.0f);
  XDNNBuff out = xamo_test::floatBuff(output.data());
  ASSERT_EQ(helper.setBuff(out, hux::XDNN_BUFF_OUTPUT, 0, nullptr), 0);
  ASSERT_EQ(helper.run(), 0);
  EXPECT_EQ(output, scaled(input, 2.0f, 1.0f));
  ASSERT_EQ(helper.deinit(), 0);
}
