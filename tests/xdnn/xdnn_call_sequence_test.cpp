// SPDX-License-Identifier: Apache-2.0
// The exact runtime calls of init, setBuff, run and deinit for each engine
// kind, read back from the host runtime's call log.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "hux/hux_file.h"
#include "hux/hux_memory.h"
#include "hux/xdnn_helper.h"
#include "xdnn/xdnn_model_files.h"
#include "xdnn/xdnn_test_support.h"

using hux::XDNNBuff;
using hux::XDNNHelper;
using hux::XDNNInitParam;
using xamo_test::RuntimeHooks;

namespace {

using Calls = std::vector<std::string>;

void append(Calls& to, const Calls& more) { to.insert(to.end(), more.begin(), more.end()); }

// Session tensors are made with the session (tensor#1 input, tensor#2
// output); host tensors follow (tensor#3, tensor#4).
Calls tensorMapCalls(int inputType, int outputType) {
  // Both counts are read once, then the input is mapped completely before the output is begun.
  // This order gives the input's host tensor number 3 and the output's number 4.
  Calls calls = {"xdnnSessionGetNumInputs(session#1, ptr)",
                 "xdnnSessionGetNumOutputs(session#1, ptr)"};
  struct Side {
    const char* lookup;
    const char* sessionTensor;
    const char* hostTensor;
    int type;
  };
  // The input is configured by name, the output by position.
  const Side sides[] = {
      {"xdnnSessionGetInputTensor(session#1, \"in\")", "tensor#1", "tensor#3", inputType},
      {"xdnnSessionGetOutputTensorByIndex(session#1, 0)", "tensor#2", "tensor#4", outputType}};
  // Each side makes 13 calls. Shape, format and type are read from the session tensor first,
  // because the host tensor is created from them. Size, buffer and descriptor then come from the
  // new host tensor, but scale and zero point again from the session tensor.
  for (const Side& s : sides) {
    std::string st = s.sessionTensor;
    std::string ht = s.hostTensor;
    append(calls, {s.lookup, "xdnnTensorGetBatch(" + st + ")", "xdnnTensorGetHeight(" + st + ")",
                   "xdnnTensorGetWidth(" + st + ")", "xdnnTensorGetChannel(" + st + ")",
                   "xdnnTensorGetFormat(" + st + ")", "xdnnTensorGetType(" + st + ")",
                   "xdnnTensorCreate(1, 4, 4, 3, 1, " + std::to_string(s.type) + ", 0)",
                   "xdnnTensorGetSizeInBytes(" + ht + ")", "xdnnTensorGetHostBuffer(" + ht + ")",
                   "xdnnTensorGetIonDescriptor(" + ht + ")", "xdnnTensorGetScale(" + st + ", ptr)",
                   "xdnnTensorGetZeroPoint(" + st + ", ptr)"});
  }
  return calls;
}

Calls setBuffCalls(const std::string& hostTensor, int bytes, int fd) {
  Calls calls = {"xdnnTensorSetShape(" + hostTensor + ", 1, 4, 4, 3)",
                 "xdnnTensorInferStride(" + hostTensor + ")"};
  // A descriptor of 0 or below means plain memory, so callers pass 0 for a buffer without one. The
  // call for a buffer at an offset is not covered here; the buffers bound in these tests start at
  // offset 0.
  if (fd < 1) {
    calls.push_back("xdnnTensorSetHostBuffer(" + hostTensor + ", ptr, " + std::to_string(bytes) +
                    ")");
  } else {
    calls.push_back("xdnnTensorSetHostBufferIon(" + hostTensor + ", ptr, " +
                    std::to_string(bytes) + ", " + std::to_string(fd) + ")");
  }
  return calls;
}

// Upload, run and download of plain buffers.
const Calls kPlainRunCalls = {"xdnnTensorUpload(tensor#1, tensor#3)", "xdnnSessionRun(session#1)",
                              "xdnnTensorDownload(tensor#2, tensor#4)"};

// Teardown runs from the inside out: host tensors first, then the session, then the net that made
// the session. The session tensors have no destroy call, as they belong to the session.
const Calls kDeinitCalls = {"xdnnTensorDestroy(tensor#3)", "xdnnTensorDestroy(tensor#4)",
                            "xdnnSessionCooldown(session#1)",
                            "xdnnNetReleaseSession(net#1, session#1)", "xdnnNetDestroy(net#1)"};

// The calls of a whole init, setBuff, run and deinit, given in parts.
void expectCalls(std::initializer_list<Calls> parts) {
  Calls expected;
  for (const Calls& part : parts) append(expected, part);
  Calls actual = RuntimeHooks::get().calls();
  size_t n = std::max(expected.size(), actual.size());
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(i < actual.size() ? actual[i] : "<none>", i < expected.size() ? expected[i] : "<none>")
        << "call " << i;
  }
}

// The test body's helper is destroyed before TearDown() runs, so the check there covers what
// deinit and the helper's destructor leave behind in the runtime.
class CallSequence : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RuntimeHooks::get().ready());
    modelPath = xamo_test::writeModel("sequence_scale.xdnn", xamo_test::scaleModelText());
    // The inference type 0 is replaced by each test before init. The output's empty name makes
    // init look it up by position, which is why tensorMapCalls() expects a different lookup call
    // for each side.
    param = xamo_test::initParam(modelPath, 0, {xamo_test::nodeCfg("in")}, {xamo_test::nodeCfg("")});
    // Cleared last, so the log a test compares begins with its own helper's first call.
    RuntimeHooks::get().resetLog();
  }
  void TearDown() override { EXPECT_TRUE(RuntimeHooks::get().nothingAlive()); }

  // Binds plain buffers to both tensors.
  void bindPlain(XDNNHelper& helper) {
    // The two records are locals, but the memory they point to belongs to the fixture and stays
    // valid through run and deinit. An ASSERT that fails here leaves this function and not the
    // calling test.
    XDNNBuff in = xamo_test::floatBuff(input.data());
    XDNNBuff out = xamo_test::floatBuff(output.data());
    ASSERT_EQ(helper.setBuff(in, hux::XDNN_BUFF_INPUT, -1, "in"), 0);
    ASSERT_EQ(helper.setBuff(out, hux::XDNN_BUFF_OUTPUT, 0, nullptr), 0);
  }
  // The net's first calls, before the engine's own settings.
  static Calls netCalls(int inferType) {
    return {"xdnnGetVersion()", "xdnnNetCreate()",
            "xdnnNetSetInferenceType(net#1, " + std::to_string(inferType) + ")"};
  }
  // The model from its path, then the session and its warm-up.
  Calls sessionCalls(const std::string& session = "DEFAULT_SESS_NAME") const {
    // The default argument is the name the engine uses when param.sessName is left alone.
    return {"xdnnNetLoadModelFromPath(net#1, \"" + modelPath + "\")", "xdnnNetGetInfoString(net#1)",
            "xdnnNetCreateSession(net#1, \"" + session + "\")", "xdnnSessionWarmup(session#1)"};
  }
  // The tensor maps of init, then setBuff of both tensors (the input from a
  // share buffer when `inputFd` is positive).
  static Calls bindCalls(int inputFd) {
    // Both sides expect type code 8 for the inference types used in this file: 1, 5, 6 and 7. A
    // test with a type that maps to another code needs other arguments here.
    Calls calls = tensorMapCalls(8, 8);
    append(calls, setBuffCalls("tensor#3", kBytes, inputFd));
    append(calls, setBuffCalls("tensor#4", kBytes, 0));
    return calls;
  }

  // The 192 bytes match the 48 floats of the vectors below; the two have to change together.
  static constexpr int kBytes = 4 * 4 * 3 * 4;
  std::string modelPath;
  XDNNInitParam param;
  std::vector<float> input = std::vector<float>(48, 1.0f);
  std::vector<float> output = std::vector<float>(48, 0.0f);
};

}  // namespace

TEST_F(CallSequence, ThreadsEngine) {
  param.inferType = 1;
  param.threadsNum = 4;
  XDNNHelper helper;
  ASSERT_EQ(helper.init(param), 0);
  bindPlain(helper);
  ASSERT_EQ(helper.run(), 0);
  ASSERT_EQ(helper.deinit(), 0);

  // The model is unloaded right after the session's warm-up and before the tensors are mapped, so
  // mapping and running need the session but no longer the loaded model.
  expectCalls({netCalls(1), {"xdnnNetSetThreadsNum(net#1, 4)"}, sessionCalls(),
               {"xdnnNetUnloadModel(net#1)"}, bindCalls(0), kPlainRunCalls, kDeinitCalls});
}

TEST_F(CallSequence, GpuEngineKeepsTheModelAndHonoursTheSessionName) {
  param.inferType = 5;
  // The value 3 reaches the runtime as 1, as the expected call below shows: the setting is passed
  // on as a flag and not as a number.
  param.gpuFloat16 = 3;
  param.sessName = "night";
  XDNNHelper helper(5);
  ASSERT_EQ(helper.init(param), 0);
  bindPlain(helper);
  ASSERT_EQ(helper.run(), 0);
  ASSERT_EQ(helper.deinit(), 0);

  // No unload: the GPU engine's net keeps its model.
  expectCalls({netCalls(5), {"xdnnNetSetGpuFloat16(net#1, 1)"}, sessionCalls("night"), bindCalls(0),
               kPlainRunCalls, kDeinitCalls});
}

TEST_F(CallSequence, ExtendedEngineTypeSixWithEveryOption) {
  std::string loraPath = xamo_test::writeLora("sequence.lora", "section\nset 0 3 3 3 0 0 0\n");
  hux::MemAlloctor alloctor(xamo_test::testPoolHandle(), "xdnn", "sequence");
  param.inferType = 6;
  param.powerMode = 2;
  param.frequencyHint = 3;
  // Three different values make the argument order visible: the runtime call takes them as 11, 10,
  // 12, so the first two parameters swap places. Equal values would hide a mix-up.
  param.sharedBufferParams[0] = 10;
  param.sharedBufferParams[1] = 11;
  param.sharedBufferParams[2] = 12;
  int sharedMemory = 0;
  param.sharedBuffer = &sharedMemory;

  XDNNHelper helper(6);
  int32_t deadline = 40;
  unsigned char on = 1;
  unsigned char off = 0;
  uint32_t heap = 4096;
  int32_t modelIndex = 0;
  // The options are set before init because init is what passes them to the net. Each value goes
  // in by address, with a variable of the type that option expects. The order of these calls does
  // not matter: the engine applies the options in its own order, for example the model index
  // before the asynchronous list, though they are set the other way round here.
  ASSERT_EQ(helper.setInitParam(hux::XDNN_INIT_DEADLINE_TIME, &deadline), 0);
  ASSERT_EQ(helper.setInitParam(hux::XDNN_INIT_REDUCE_UPLOAD_COUNT, &on), 0);
  ASSERT_EQ(helper.setInitParam(hux::XDNN_INIT_IMPORT_BUFFER_FOREVER, &on), 0);
  ASSERT_EQ(helper.setInitParam(hux::XDNN_INIT_CONTEXT_CREATE_LIST_ASYNC, &on), 0);
  ASSERT_EQ(helper.setInitParam(hux::XDNN_INIT_GROW_HEAP, &heap), 0);
  ASSERT_EQ(helper.setInitParam(hux::XDNN_INIT_MODEL_INDEX, &modelIndex), 0);
  ASSERT_EQ(helper.setInitParam(hux::XDNN_INIT_MMAP_MODEL, &off), 0);
  ASSERT_EQ(helper.init(param, &alloctor, hux::XDNN_LOAD_FROM_PATH), 0);

  // The input in a pool share buffer, registered around the run.
  int fd = 0;
  int offset = 0;
  void* poolData = nullptr;
  void* shared = alloctor.malloc(kBytes, fd, &poolData, offset);
  ASSERT_NE(shared, nullptr);
  // Without a positive descriptor setBuff would take the plain path, and setBuffCalls() would
  // expect just that, so the test could pass without a share buffer.
  ASSERT_GT(fd, 0);
  XDNNBuff in = xamo_test::floatBuff(shared);
  in.fd = fd;
  XDNNBuff out = xamo_test::floatBuff(output.data());
  ASSERT_EQ(helper.setBuff(in, hux::XDNN_BUFF_INPUT, 0, "in"), 0);
  ASSERT_EQ(helper.setBuff(out, hux::XDNN_BUFF_OUTPUT, 0, ""), 0);
  ASSERT_EQ(helper.setBuffParam(hux::XDNN_BUFF_ION_REGISTER, &on, hux::XDNN_BUFF_INPUT, 0, nullptr),
            0);
  // Setting the path makes no runtime call yet; the section is applied at the start of run, before
  // the input is registered.
  ASSERT_EQ(helper.setRunParam(hux::XDNN_RUN_LORA_PATH, const_cast<char*>(loraPath.c_str())), 0);
  ASSERT_EQ(helper.run(), 0);
  ASSERT_EQ(helper.deinit(), 0);
  alloctor.free(shared);

  // Switching the mapping off still produces a call, with 0 as its first value. Type 6 reports
  // this setting either way, while type 7 in the next test makes no such call even when it is
  // switched on.
  Calls settings = {"xdnnNetSetAllocateOutput(net#1, 0)",
                    "xdnnNetSetRuntimeSharedBuffer(net#1, ptr, 11, 10, 12)",
                    "xdnnNetSetPowerMode(net#1, 2)",
                    "xdnnNetSetFrequencyHint(net#1, 3)",
                    "xdnnNetSetDeadlineTime(net#1, 40)",
                    "xdnnNetSetReduceUploadCount(net#1, 1)",
                    "xdnnNetSetImportBufferForever(net#1, 1)",
                    "xdnnNetSetModelIndex(net#1, 0)",
                    "xdnnNetSetContextCreateListAsync(net#1, 1)",
                    "xdnnNetSetMmapModelFromPath(net#1, 0, 100)",
                    "xdnnNetSetGrowHeap(net#1, 4096)"};
  // The whole LoRA file, section 0, no flags.
  Calls run = {"xdnnSessionApplySection(session#1, ptr, " +
                   std::to_string(hux::FileOps::size(loraPath)) + ", 0, 0)",
               "xdnnTensorIonRegister(tensor#1, tensor#3)",
               "xdnnTensorUpload(tensor#1, tensor#3)",
               "xdnnTensorUpload(tensor#2, tensor#4)",
               "xdnnSessionRun(session#1)",
               "xdnnTensorIonDeregister(tensor#1)"};
  // Compared with kPlainRunCalls, this engine uploads the output tensor too and downloads nothing
  // after the run. Registration encloses the uploads and the run, and covers the input alone, the
  // one tensor it was requested for.
  expectCalls({netCalls(6), settings, sessionCalls(), {"xdnnNetUnloadModel(net#1)"}, bindCalls(fd),
               run, kDeinitCalls});
}

TEST_F(CallSequence, ExtendedEngineOtherTypesSkipTheTypeSixSteps) {
  param.inferType = 7;
  XDNNHelper helper(7);
  uint32_t heap = 4096;
  unsigned char on = 1;
  // Options that this type does not use are still accepted with result 0, so a caller learns
  // nothing from the return value; their absence shows only in the call log.
  ASSERT_EQ(helper.setInitParam(hux::XDNN_INIT_GROW_HEAP, &heap), 0);
  ASSERT_EQ(helper.setInitParam(hux::XDNN_INIT_MMAP_MODEL, &on), 0);
  ASSERT_EQ(helper.init(param), 0);
  bindPlain(helper);
  ASSERT_EQ(helper.setBuffParam(hux::XDNN_BUFF_SKIP_UPLOAD, &on, hux::XDNN_BUFF_INPUT, -1, "in"), 0);
  // Registration is accepted here in the same way, but run makes neither the register nor the
  // deregister call for type 7.
  ASSERT_EQ(helper.setBuffParam(hux::XDNN_BUFF_ION_REGISTER, &on, hux::XDNN_BUFF_INPUT, 0, "in"), 0);
  ASSERT_EQ(helper.run(), 0);
  ASSERT_EQ(helper.deinit(), 0);

  // No model index (negative by default), no mapping, no heap growth, no
  // registration; the skipped input is not uploaded, the output is.
  Calls settings = {"xdnnNetSetAllocateOutput(net#1, 0)",
                    "xdnnNetSetRuntimeSharedBuffer(net#1, null, 0, 0, 0)",
                    "xdnnNetSetPowerMode(net#1, 0)",
                    "xdnnNetSetFrequencyHint(net#1, 0)",
                    "xdnnNetSetDeadlineTime(net#1, 0)",
                    "xdnnNetSetReduceUploadCount(net#1, 0)",
                    "xdnnNetSetImportBufferForever(net#1, 0)",
                    "xdnnNetSetContextCreateListAsync(net#1, 0)"};
  // The zeros in the settings are the parameters' defaults, passed on although the test set none
  // of them. With the input skipped, run shrinks to two calls, and as with type 6 there is no
  // download.
  expectCalls({netCalls(7), settings, sessionCalls(), {"xdnnNetUnloadModel(net#1)"}, bindCalls(0),
               {"xdnnTensorUpload(tensor#2, tensor#4)", "xdnnSessionRun(session#1)"}, kDeinitCalls});
}
