// SPDX-License-Identifier: Apache-2.0
// A failure at every step of setup and run: the code, the error lines, and
// that nothing is left behind in the runtime or the memory pool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/log_capture.h"
#include "hux/hux_debug.h"
#include "hux/hux_file.h"
#include "hux/hux_memory.h"
#include "hux/xdnn_helper.h"
#include "xdnn/xdnn_model_files.h"
#include "xdnn/xdnn_test_support.h"

using hux::XDNNHelper;
using hux::XDNNInitParam;
using xamo_test::LogCapture;
using xamo_test::RuntimeHooks;

namespace {

// A file whose size and contents disagree: sysfs reports a page, gives less.
constexpr const char* kShortReadFile = "/sys/devices/system/cpu/online";

// Keeps just the lines of error priority, in the order they were logged, with the log head
// stripped. Comparing the result with a whole vector therefore checks the number and order of the
// errors as well as their text, while lines of other priorities don't disturb the tests.
std::vector<std::string> errorLines(const LogCapture& capture) {
  std::vector<std::string> lines;
  for (const xamo_test::LogLine& line : capture.lines()) {
    if (line.prio == hux::HUX_PRIO_ERROR) lines.push_back(xamo_test::stripHead(line.text));
  }
  return lines;
}

// The search resumes behind the inserted text, so a `to` that contains `from` isn't replaced
// again. `from` must not be empty: an empty string is found at each position and the loop would
// not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// GoogleTest builds a new fixture object for each test, so the model path and the pool are not
// shared between tests. What a test changes in a param stays in its own copy from paramFor().
class Failures : public xamo_test::StandInTest {
 protected:
  void SetUp() override {
    StandInTest::SetUp();
    modelPath = xamo_test::writeModel("failure_scale.xdnn", xamo_test::scaleModelText());
  }

  // A setup that succeeds as it stands, so a test breaks one thing at a time. The input is
  // configured as "in", which is the name the expected lines print as tensorKey{0, in}; changing
  // it here means changing those lines too.
  XDNNInitParam paramFor(int inferType) const {
    XDNNInitParam param = xamo_test::initParam(modelPath, inferType, {xamo_test::nodeCfg("in", false, 1)},
                                               {xamo_test::nodeCfg("", false, 1)});
    param.threadsNum = 2;
    return param;
  }

  // Also fills the {P} placeholder in the expected error lines.
  std::string modelPath;
  // Helpers get the address of this member. They are locals of the test bodies and so are
  // destroyed before the fixture and its pool.
  hux::MemAlloctor pool{xamo_test::testPoolHandle(), "xdnn", "failure"};
};

// `expected` is separate from `code` because init doesn't pass each failure through. A setter's -3
// comes back as -3, but a net, session or tensor that can't be made ends as 2, whatever code was
// injected.
struct SetupCase {
  const char* entry;  // the runtime entry made to fail (code, or null for handles)
  int code;
  int inferType;
  hux::XDNNLoadType loadType;
  int expected;
  std::vector<std::string> lines;  // error lines in order; {P} is the model path
};

}  // namespace

// Each case makes one runtime entry fail during init, compares the result and the error lines,
// checks that nothing is held, then repeats the same init without the failure on the same helper.
TEST_F(Failures, EverySetupStep) {
  // Start of the outermost line for failures up to the warm-up and unload; each case appends the
  // code that init returns.
  const std::string initXDNN = "initXDNN failed! ret ";
  // Type 6 is fixed in this text because the setters that share it are all tried with that type
  // below.
  const std::string netSet = "xdnnNetSet failed! modelPath {P} inferType 6 ret ";
  std::vector<SetupCase> cases = {
      {"xdnnNetCreate", -1, 1, hux::XDNN_LOAD_FROM_PATH, 2,
       {"xdnnNetCreate failed! modelPath {P} inferType 1", initXDNN + "2"}},
      {"xdnnNetSetInferenceType", -1, 1, hux::XDNN_LOAD_FROM_PATH, -1,
       {"xdnnNetSetInferenceType failed! modelPath {P} inferType 1 ret -1", initXDNN + "-1"}},
      {"xdnnNetSetThreadsNum", -2, 1, hux::XDNN_LOAD_FROM_PATH, -2,
       {"xdnnNetSetThreadsNum failed! modelPath {P} inferType 1 ret -2",
        "xdnnNetSet failed! modelPath {P} inferType 1 ret -2", initXDNN + "-2"}},
      {"xdnnNetSetGpuFloat16", -2, 5, hux::XDNN_LOAD_FROM_MEMORY, -2,
       {"xdnnNetSetGpuFloat16 failed! inferType 5 ret -2",
        "xdnnNetSet failed! modelPath {P} inferType 5 ret -2", initXDNN + "-2"}},
  };
  // The extended engine's setters: a line of their own, then the callers'.
  const char* const extendedSetters[] = {
      "xdnnNetSetAllocateOutput",
      "xdnnNetSetRuntimeSharedBuffer",
      "xdnnNetSetPowerMode",
      "xdnnNetSetDeadlineTime",
      "xdnnNetSetReduceUploadCount",
      "xdnnNetSetImportBufferForever",
      "xdnnNetSetModelIndex",
      "xdnnNetSetContextCreateListAsync",
      "xdnnNetSetMmapModelFromPath",
      "xdnnNetSetGrowHeap"};
  // Three lines per setter, from the inside out: the setter's own, the one for the net's
  // configuration, and init's. All carry the injected -3, which is also what init returns.
  for (const char* setter : extendedSetters) {
    cases.push_back({setter, -3, 6, hux::XDNN_LOAD_FROM_PATH, -3,
                     {std::string(setter) + " failed! ret -3", netSet + "-3", initXDNN + "-3"}});
  }
  // The last five cases fail while tensors are being set up. Their last line is initTensorMap's
  // instead of initXDNN's, and init returns 2 even where the line before reports 5, as when a
  // tensor can't be created.
  cases.insert(cases.end(), {
      {"xdnnNetLoadModelFromMemory", -4, 1, hux::XDNN_LOAD_FROM_MEMORY, -4,
       {"xdnnNetLoadModelFromMemory failed! modelPath {P} ret -4",
        "xdnnNetLoadModelFromPath failed! modelPath {P} inferType 1 ret -4", initXDNN + "-4"}},
      {"xdnnNetLoadModelFromPath", -5, 6, hux::XDNN_LOAD_FROM_PATH, -5,
       {"xdnnNetLoadModelFromPath failed! modelPath {P} ret -5",
        "xdnnNetLoadModelFromPath failed! modelPath {P} inferType 6 ret -5", initXDNN + "-5"}},
      {"xdnnNetCreateSession", -1, 5, hux::XDNN_LOAD_FROM_MEMORY, 2,
       {"xdnnNetCreateSession failed! modelPath {P} inferType 5 ret 2", initXDNN + "2"}},
      {"xdnnSessionWarmup", -6, 1, hux::XDNN_LOAD_FROM_MEMORY, -6,
       {"xdnnSessionWarmup failed! modelPath {P} inferType 1 ret -6", initXDNN + "-6"}},
      {"xdnnNetUnloadModel", -2, 1, hux::XDNN_LOAD_FROM_MEMORY, -2,
       {"xdnnNetUnloadModel failed! ret -2", "xdnnUnload failed! modelPath {P} inferType 1 ret -2",
        initXDNN + "-2"}},
      {"xdnnSessionGetInputTensor", -1, 1, hux::XDNN_LOAD_FROM_MEMORY, 2,
       {"xdnnSessionGetTensor failed! isInputTensor 1 name.empty 0 name in idx 0",
        "initTensorData failed! tensorKey{0, in} ret 2", "initTensorMap failed! ret 2"}},
      // The input's pool buffer was made before the output failed.
      {"xdnnSessionGetOutputTensorByIndex", -1, 5, hux::XDNN_LOAD_FROM_MEMORY, 2,
       {"xdnnSessionGetTensor failed! isInputTensor 0 name.empty 1 name  idx 0",
        "initTensorData failed! tensorKey{0, } ret 2", "initTensorMap failed! ret 2"}},
      {"xdnnTensorCreate", -1, 6, hux::XDNN_LOAD_FROM_PATH, 2,
       {"createTensor failed!", "initTensorData failed! tensorKey{0, in} ret 5",
        "initTensorMap failed! ret 2"}},
      {"xdnnTensorSetHostBufferIon", -1, 1, hux::XDNN_LOAD_FROM_PATH, 2,
       {"xdnnTensorSetHostBufferIon failed! ret -1", "initTensorData failed! tensorKey{0, in} ret 5",
        "initTensorMap failed! ret 2"}},
  });
  for (const SetupCase& c : cases) {
    SCOPED_TRACE(c.entry);
    XDNNHelper helper(c.inferType);
    // Both values have to be given before init, because the xdnnNetSetModelIndex and
    // xdnnNetSetGrowHeap cases expect those entries to be called, and to fail, inside init.
    int32_t modelIndex = 0;
    uint32_t heap = 1024;
    ASSERT_EQ(helper.setInitParam(hux::XDNN_INIT_MODEL_INDEX, &modelIndex), 0);
    ASSERT_EQ(helper.setInitParam(hux::XDNN_INIT_GROW_HEAP, &heap), 0);
    // Set after the setInitParam calls, which have to succeed, and in force until failClear().
    RuntimeHooks::get().fail(c.entry, c.code);
    LogCapture capture;
    EXPECT_EQ(helper.init(paramFor(c.inferType), &pool, c.loadType), c.expected);
    std::vector<std::string> expected;
    for (const std::string& line : c.lines) expected.push_back(replaceAll(line, "{P}", modelPath));
    EXPECT_EQ(errorLines(capture), expected);
    // Must come before the second init below, which would otherwise meet the same failure.
    RuntimeHooks::get().failClear();
    // Checked while the helper is still alive and before any deinit, so the failed init itself has
    // to release the net, session, tensors and pool buffers; the destructor can't hide a leftover.
    EXPECT_TRUE(RuntimeHooks::get().nothingAlive());
    EXPECT_EQ(xamo_test::PoolHooks::get().outstandingBuffers(), 0);
    // The engine stays and can be set up again.
    EXPECT_EQ(helper.init(paramFor(c.inferType), &pool, c.loadType), 0);
    EXPECT_EQ(helper.deinit(), 0);
  }
}

TEST_F(Failures, StepsThatDoNotStopTheSetup) {
  // A frequency hint the runtime refuses is reported and the setup goes on.
  {
    XDNNHelper helper(11);
    // Unlike the setters in EverySetupStep, this one's -3 shows up in the log alone: init still
    // returns 0 and adds no line of its own.
    RuntimeHooks::get().fail("xdnnNetSetFrequencyHint", -3);
    LogCapture capture;
    EXPECT_EQ(helper.init(paramFor(11), &pool, hux::XDNN_LOAD_FROM_MEMORY), 0);
    EXPECT_EQ(errorLines(capture),
              std::vector<std::string>{"xdnnNetSetFrequencyHint failed! ret -3"});
    EXPECT_EQ(helper.deinit(), 0);
  }
  // The model's description is logged only when the runtime has one.
  {
    XDNNHelper helper;
    LogCapture capture;
    ASSERT_EQ(helper.init(paramFor(2)), 0);
    // The "] " and ": " around the path tie the match to the description line, so another line
    // that merely mentions the path isn't counted.
    EXPECT_EQ(capture.count("] " + modelPath + ": "), 1u);
    EXPECT_EQ(helper.deinit(), 0);
    RuntimeHooks::get().fail("xdnnNetGetInfoString", -1);
    // Drops the first init's lines, so the zero expected below speaks for the second init alone.
    capture.clear();
    ASSERT_EQ(helper.init(paramFor(2)), 0);
    EXPECT_EQ(capture.count("] " + modelPath + ": "), 0u);
    EXPECT_TRUE(errorLines(capture).empty());
    EXPECT_EQ(helper.deinit(), 0);
  }
}

TEST_F(Failures, SetupWithoutMemory) {
  // No pool share buffer for the input tensor (the model comes from its path).
  {
    XDNNHelper helper(1);
    // Fails a single allocation. With the model loaded from its path, the input tensor's buffer is
    // the first thing taken from the pool; a load from memory would spend the failure on the model
    // bytes.
    xamo_test::PoolHooks::get().failNext("MemPoolAlloc", 1, -12);
    LogCapture capture;
    EXPECT_EQ(helper.init(paramFor(1), &pool, hux::XDNN_LOAD_FROM_PATH), 2);
    char expected[128];
    // 192 is the input's size: 1 x 4 x 4 x 3 = 48 elements of 4 bytes. The pointer goes through %p
    // here too, so its text has the platform's own form.
    snprintf(expected, sizeof(expected), "memAlloctor->malloc failed! memAlloctor %p dataSize 192",
             static_cast<void*>(&pool));
    // The allocator's own line for the failed share buffer, then the map's.
    EXPECT_EQ(errorLines(capture),
              (std::vector<std::string>{"MemPoolAlloc of 192 bytes failed! ret -12", expected,
                                        "initTensorData failed! tensorKey{0, in} ret 5",
                                        "initTensorMap failed! ret 2"}));
  }
  // A runtime share-buffer tensor (alloc with share memory, no pool) not made.
  {
    XDNNInitParam param = paramFor(1);
    // This output is configured by name, so the line for the failed tensor reads tensorKey{0,
    // out}. The input has been set up by then without a pool.
    param.oNodeCfgs = {xamo_test::nodeCfg("out", true, 1)};
    XDNNHelper helper(1);
    RuntimeHooks::get().fail("xdnnTensorCreateIon", -3);
    LogCapture capture;
    EXPECT_EQ(helper.init(param), 2);
    EXPECT_EQ(errorLines(capture),
              (std::vector<std::string>{"createTensor failed!",
                                        "initTensorData failed! tensorKey{0, out} ret 5",
                                        "initTensorMap failed! ret 2"}));
  }
}

// Files the runtime refuses before it allocates anything, each with its
// code and one line of its own on stderr; init reports the load failure.
TEST_F(Failures, ModelsOverTheRuntimesLimits) {
  // `size` pins the length of the encoded file, so a change in the encoding shows up as such and
  // not as a puzzling refusal. The byte count in the second message is 33 blocks of 4096 x 4096 x
  // 4 channels x 4 bytes: 32 tensors and one block of working memory, 33 x 268435456 = 8858370048.
  // The limit of 536870912 is two such blocks.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t size;
    int code;
    std::string runtimeLine;
  } cases[] = {
      {"overflowing_shape.xdnn", xamo_test::overflowingShapeModel(), 101, -4,
       "libxdnn.so: model refused: graph 0: tensor 'in': more than 2^24 elements\n"},
      {"gigabyte_session.xdnn", xamo_test::gigabyteSessionModel(), 1208, -3,
       "libxdnn.so: model refused: a session of graph 0 needs 8858370048 bytes, a net may take 536870912\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.bytes.size(), c.size);
    XDNNInitParam param = paramFor(1);
    param.modelPath = xamo_test::writeBytes(c.name, c.bytes);
    // Both ways of loading have to give the same code and the same runtime line; just the name of
    // the failing entry differs.
    for (hux::XDNNLoadType loadType : {hux::XDNN_LOAD_FROM_PATH, hux::XDNN_LOAD_FROM_MEMORY}) {
      XDNNHelper helper(1);
      LogCapture capture;
      ::testing::internal::CaptureStderr();
      // Only init runs between the start of the stderr capture and its end, so the text must equal
      // the runtime's line exactly. GoogleTest allows one stderr capture at a time, so each pass
      // has to collect its own before the next begins.
      EXPECT_EQ(helper.init(param, &pool, loadType), c.code);
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.runtimeLine);
      const std::string code = std::to_string(c.code);
      // The innermost line names the entry that was used. The line after it has the same wording
      // for both load types.
      const std::string entry =
          loadType == hux::XDNN_LOAD_FROM_PATH ? "xdnnNetLoadModelFromPath" : "xdnnNetLoadModelFromMemory";
      EXPECT_EQ(errorLines(capture),
                (std::vector<std::string>{
                    entry + " failed! modelPath " + param.modelPath + " ret " + code,
                    "xdnnNetLoadModelFromPath failed! modelPath " + param.modelPath + " inferType 1 ret " + code,
                    "initXDNN failed! ret " + code}));
      EXPECT_TRUE(RuntimeHooks::get().nothingAlive());
      EXPECT_EQ(xamo_test::PoolHooks::get().outstandingBuffers(), 0);
    }
  }
}

TEST_F(Failures, TensorCountsThatDoNotFit) {
  // A valid model whose second input no operation reads, so init can fail over the number of
  // configurations but not over the model.
  std::string twoInputs = xamo_test::writeModel(
      "failure_two_inputs.xdnn",
      "graph\ninput a 1 2 2 1 float32\ninput b 1 2 2 1 float32\noutput o 1 2 2 1 float32\n"
      "op copy a o\n");
  XDNNInitParam param = paramFor(1);
  param.modelPath = twoInputs;
  param.iNodeCfgs = {xamo_test::nodeCfg("a", false, 1)};
  XDNNHelper helper;
  LogCapture capture;
  // One input configuration for two input tensors is refused with 3. The matching output counts
  // are printed as well but don't save the setup.
  EXPECT_EQ(helper.init(param, &pool, hux::XDNN_LOAD_FROM_MEMORY), 3);
  EXPECT_EQ(errorLines(capture),
            (std::vector<std::string>{
                "tensor num not match! iConfigNum 1 iTensorNum 2 oConfigNum 1 oTensorNum 1",
                "initTensorMap failed! ret 3"}));

  // More configurations than tensors: the extra one is ignored.
  param.iNodeCfgs = {xamo_test::nodeCfg("a"), xamo_test::nodeCfg("b"), xamo_test::nodeCfg("c")};
  // The helper whose init was just refused is used again, so the refusal must leave it fit for
  // another setup.
  EXPECT_EQ(helper.init(param, &pool, hux::XDNN_LOAD_FROM_MEMORY), 0);
  hux::XDNNBuff buff;
  // Index 1 is tensor "b". Index 2 belongs to the surplus configuration "c", which has no tensor
  // behind it, so getBuff answers 3.
  EXPECT_EQ(helper.getBuff(buff, hux::XDNN_BUFF_INPUT, 1, nullptr), 0);
  EXPECT_EQ(helper.getBuff(buff, hux::XDNN_BUFF_INPUT, 2, nullptr), 3);
  EXPECT_EQ(helper.deinit(), 0);
}

TEST_F(Failures, ModelFileNotReadWhole) {
  // The file has to report a size of at least 1, or there would be no short read to provoke. Where
  // sysfs doesn't offer that, the test is skipped instead of failing.
  if (hux::FileOps::size(kShortReadFile) < 1) GTEST_SKIP() << kShortReadFile << " not usable";
  XDNNInitParam param = paramFor(1);
  param.modelPath = kShortReadFile;
  XDNNHelper helper;
  LogCapture capture;
  // Loading from memory makes the library read the file itself and compare the length; loading
  // from the path would leave the reading to the runtime.
  EXPECT_EQ(helper.init(param, &pool, hux::XDNN_LOAD_FROM_MEMORY), 18);
  std::vector<std::string> lines = errorLines(capture);
  ASSERT_FALSE(lines.empty());
  // Just the first and last lines are compared: the cause, and init's closing report with the same
  // 18.
  EXPECT_EQ(lines.front(), std::string("file read failed! modelPath ") + kShortReadFile + " ret 18");
  EXPECT_EQ(lines.back(), "initXDNN failed! ret 18");
  // The model bytes that were read went back to the pool (checked in TearDown).
}

// Here `code` is both the injected failure and the result expected from run(), so there is no
// separate expected value as in SetupCase.
struct RunCase {
  const char* entry;
  int code;
  int inferType;
  std::vector<std::string> lines;
};

TEST_F(Failures, EveryRunStep) {
  std::string loraPath = xamo_test::writeLora("failure.lora", "section\nadd 0 1 1 1 0 0 0\n");
  // xdnnTensorUpload and xdnnSessionRun appear with several types because the engines report
  // differently: for type 6 a failed upload adds a xdnnTensorUploadRegister line, for type 1 it
  // doesn't.
  const RunCase cases[] = {
      {"xdnnTensorUpload", -1, 1, {"xdnnTensorUpload failed! name in ret -1"}},
      {"xdnnSessionRun", -2, 5, {"xdnnSessionRun failed! ret -2"}},
      {"xdnnTensorDownload", -3, 12, {"xdnnTensorDownload failed! name  ret -3"}},
      {"xdnnSessionApplySection",
       -4,
       6,
       {"xdnnSessionApplySection failed! loraPath " + loraPath + " ret -4",
        "xdnnSessionApplyLora failed! ret -4"}},
      {"xdnnTensorIonRegister",
       -1,
       6,
       {"xdnnTensorIonRegister failed! ret:-1", "xdnnTensorUploadRegister failed! ret -1"}},
      {"xdnnTensorUpload",
       -2,
       6,
       {"xdnnTensorUpload failed! name in ret -2", "xdnnTensorUploadRegister failed! ret -2"}},
      {"xdnnSessionRun", -3, 8, {"xdnnSessionRun failed! ret -3"}},
      {"xdnnTensorIonDeregister",
       -5,
       6,
       {"xdnnTensorIonDeregister ret:-5", "xdnnTensorDeregister failed! ret -5"}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " type " + std::to_string(c.inferType));
    XDNNHelper helper;
    ASSERT_EQ(helper.init(paramFor(c.inferType), &pool, hux::XDNN_LOAD_FROM_MEMORY), 0);
    unsigned char on = 1;
    // Registration and the LoRA are set for each type so that all cases share one setup; the
    // entries behind them are made to fail with type 6 only.
    ASSERT_EQ(helper.setBuffParam(hux::XDNN_BUFF_ION_REGISTER, &on, hux::XDNN_BUFF_INPUT, 0, "in"),
              0);
    ASSERT_EQ(helper.setRunParam(hux::XDNN_RUN_LORA_PATH, const_cast<char*>(loraPath.c_str())), 0);
    // A full run has to succeed first, so the error below can only come from the injected failure.
    // It also means that the xdnnSessionApplySection case relies on the LoRA being applied on the
    // second run too.
    ASSERT_EQ(helper.run(), 0);
    RuntimeHooks::get().fail(c.entry, c.code);
    LogCapture capture;
    EXPECT_EQ(helper.run(), c.code);
    EXPECT_EQ(errorLines(capture), c.lines);
    // Cleared before deinit, so that the release is not hit by the failure as well.
    RuntimeHooks::get().failClear();
    EXPECT_EQ(helper.deinit(), 0);
  }
}

TEST_F(Failures, LoraThatCannotBeAppliedStopsTheRun) {
  std::string empty = xamo_test::writeBytes("failure_empty.lora", {});
  struct Case {
    std::string path;
    bool withPool;
    int expected;
    std::vector<std::string> lines;
  };
  std::vector<Case> cases = {
      {empty, true, 18, {empty + " size error, size=0", "xdnnSessionApplyLora failed! ret 18"}},
      {empty, false, 18, {empty + " size error, size=0", "xdnnSessionApplyLora failed! ret 18"}},
  };
  // Adds the short-read cases only where the sysfs file reports a size; the empty-file cases run
  // regardless.
  if (hux::FileOps::size(kShortReadFile) > 0) {
    cases.push_back({kShortReadFile, true, 18,
                     {std::string("file read failed! modelPath ") + kShortReadFile + " ret 18",
                      "xdnnSessionApplyLora failed! ret 18"}});
    cases.push_back({kShortReadFile, false, 18,
                     {std::string("file read failed! modelPath ") + kShortReadFile + " ret 18",
                      "xdnnSessionApplyLora failed! ret 18"}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.withPool ? " pool" : " heap"));
    XDNNHelper helper;
    // A null allocator selects the heap for the LoRA bytes. Both variants must give the same code
    // and lines.
    ASSERT_EQ(helper.init(paramFor(6), c.withPool ? &pool : nullptr, hux::XDNN_LOAD_FROM_PATH), 0);
    // Succeeds even for an empty or unreadable file, since the file's contents matter only when
    // run() applies the LoRA.
    ASSERT_EQ(helper.setRunParam(hux::XDNN_RUN_LORA_PATH, const_cast<char*>(c.path.c_str())), 0);
    // Forgets the calls made by init, so the zero counts below cover this run alone.
    RuntimeHooks::get().resetLog();
    LogCapture capture;
    EXPECT_EQ(helper.run(), c.expected);
    EXPECT_EQ(errorLines(capture), c.lines);
    // Stopped before any upload.
    EXPECT_EQ(RuntimeHooks::get().countCalls("xdnnTensorUpload("), 0);
    EXPECT_EQ(RuntimeHooks::get().countCalls("xdnnSessionRun("), 0);
    EXPECT_EQ(helper.deinit(), 0);
  }

  // No buffer for the LoRA bytes.
  std::string lora = xamo_test::writeLora("failure_nomem.lora", "section\nadd 0 1 1 1 0 0 0\n");
  XDNNHelper helper;
  ASSERT_EQ(helper.init(paramFor(9), &pool, hux::XDNN_LOAD_FROM_PATH), 0);
  ASSERT_EQ(helper.setRunParam(hux::XDNN_RUN_LORA_PATH, const_cast<char*>(lora.c_str())), 0);
  // Set after init, which takes a pool buffer for the input tensor; the next allocation is then
  // the one for the LoRA bytes. Running out of memory gives 5, unlike the 18 of a bad file.
  xamo_test::PoolHooks::get().failNext("MemPoolAlloc", 1, -12);
  LogCapture capture;
  EXPECT_EQ(helper.run(), 5);
  EXPECT_EQ(errorLines(capture),
            (std::vector<std::string>{"Out of memory!", "xdnnSessionApplyLora failed! ret 5"}));
  EXPECT_EQ(helper.deinit(), 0);
}

// Without a session there is nothing to run: one line, 6, and not a single
// runtime call, before init, after a failed init and after deinit, for every
// engine kind.
TEST_F(Failures, RunWithoutASessionCallsNoRuntimeEntry) {
  RuntimeHooks& hooks = RuntimeHooks::get();
  // The log is reset just before the run, so the empty call list proves that run() returned before
  // reaching the runtime, whatever init or deinit called earlier.
  auto expectRefusedRun = [&](XDNNHelper& helper) {
    hooks.resetLog();
    LogCapture capture;
    EXPECT_EQ(helper.run(), 6);
    EXPECT_EQ(xamo_test::stripHead(capture.single().text),
              "run failed! no session, init has not succeeded");
    EXPECT_EQ(capture.single().prio, hux::HUX_PRIO_ERROR);
    EXPECT_EQ(hooks.calls(), std::vector<std::string>());
  };
  for (int inferType : {1, 5, 6}) {
    SCOPED_TRACE(inferType);
    XDNNHelper helper(inferType);
    {
      SCOPED_TRACE("before init");
      expectRefusedRun(helper);
    }
    {
      SCOPED_TRACE("after a failed init");
      // Warm-up needs a session, so this init fails after one was made. The refusal that follows
      // shows that the failed init dropped it again.
      hooks.fail("xdnnSessionWarmup", -6);
      // Takes the error lines of the failed init, which are not under test here; the refused run
      // is judged by the lambda's own capture.
      LogCapture quiet;
      ASSERT_EQ(helper.init(paramFor(inferType), &pool, hux::XDNN_LOAD_FROM_PATH), -6);
      hooks.failClear();
      quiet.clear();
      expectRefusedRun(helper);
    }
    {
      SCOPED_TRACE("after deinit");
      ASSERT_EQ(helper.init(paramFor(inferType), &pool, hux::XDNN_LOAD_FROM_PATH), 0);
      // Proves that the session was usable, so the refusal below is due to deinit and not to a
      // setup that never worked.
      ASSERT_EQ(helper.run(), 0);
      ASSERT_EQ(helper.deinit(), 0);
      expectRefusedRun(helper);
    }
  }
}
