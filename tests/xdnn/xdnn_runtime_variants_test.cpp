// SPDX-License-Identifier: Apache-2.0
// The runtime missing, without its optional entries, and without one
// required entry. The table is built once per process, so each suite runs
// as its own process with its own library path (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/log_capture.h"
#include "hux/hux_debug.h"
#include "hux/hux_memory.h"
#include "hux/xdnn_helper.h"
#include "utils/xdnn_engine.h"
#include "internal/xdnn_symbols.h"
#include "xdnn/xdnn_model_files.h"
#include "xdnn/xdnn_test_support.h"

using hux::XDNNHelper;
using hux::XDNNInitParam;
using hux::XDNNSymbols;
using xamo_test::LogCapture;
using xamo_test::stripHead;

namespace {

// Checks the symbol table and the helper against three runtimes: none found, one without its
// optional entries, and one lacking a required entry. The table is resolved and its gaps are
// logged on first use, so each test opens its LogCapture before anything touches the table. A
// missing library or required entry leaves every pointer null and init answers 4, whereas missing
// optional entries cost a warning each and the features that need them. The small scale model
// written here supplies the record for init.
XDNNInitParam scaleParam(int inferType) {
  return xamo_test::initParam(
      xamo_test::writeModel("variants_scale.xdnn", xamo_test::scaleModelText()), inferType);
}

// Keeps the order of capture, which lets the callers compare lines by position.
std::vector<std::string> texts(const LogCapture& capture, int prio) {
  std::vector<std::string> out;
  for (const xamo_test::LogLine& line : capture.lines()) {
    if (line.prio == prio) out.push_back(stripHead(line.text));
  }
  return out;
}

// ENTRY turns each row of the runtime's entry list into the matching pointer of the table, so an
// entry added to that list is checked here without a change. The required flag is ignored.
bool allEntriesNull(const XDNNSymbols* table) {
  const void* entries[] = {
#define ENTRY(name, required) reinterpret_cast<const void*>(table->name),
      XDNN_RUNTIME_ENTRIES(ENTRY)
#undef ENTRY
  };
  for (const void* entry : entries) {
    if (entry != nullptr) return false;
  }
  return true;
}

}  // namespace

// LD_LIBRARY_PATH without any libxdnn.so.
TEST(RuntimeMissing, EveryOperationReportsUnavailable) {
  XDNNInitParam param = scaleParam(1);
  LogCapture capture;
  XDNNHelper helper;
  EXPECT_EQ(helper.init(param), 4);
  void* handle = nullptr;
  EXPECT_EQ(XDNNHelper::platformInit(&handle, 0, false), 4);
  // Passes the address of the variable, which is not null, so the null check that answers 3 cannot
  // come before the missing runtime's 4.
  EXPECT_EQ(XDNNHelper::platformUninit(&handle), 4);
  EXPECT_EQ(XDNNHelper::buildOpenclKernels(true), 4);
  XDNNHelper threads(1);
  EXPECT_EQ(threads.run(), 6);  // no session, so no runtime either
  XDNNHelper extended(8);
  EXPECT_EQ(extended.run(), 6);
  EXPECT_EQ(threads.deinit(), 0);
  // 0 rather than 6 shows that the failed init left an engine in the helper, although the helper
  // was built without a type.
  EXPECT_EQ(helper.deinit(), 0);

  const XDNNSymbols* table = XDNNSymbols::intance();
  EXPECT_FALSE(table->isValid());
  EXPECT_TRUE(allEntriesNull(table));
  EXPECT_EQ(capture.count("dlopen(libxdnn.so) failed!"), 1u) << "logged once per process";
  std::vector<std::string> errors = texts(capture, hux::HUX_PRIO_ERROR);
  // Only the first three errors are pinned, since the calls after init may log more; the assertion
  // protects the indexing below.
  ASSERT_GE(errors.size(), 3u);
  EXPECT_EQ(errors[0], "dlopen(libxdnn.so) failed!");
  EXPECT_EQ(errors[1], "xdnn runtime is not available! modelPath " + param.modelPath +
                           " inferType 1");
  EXPECT_EQ(errors[2], "initXDNN failed! ret 4");
}

// A runtime with every required entry and none of the optional ones.
TEST(RuntimeWithoutOptionalEntries, WarnsForEachAndSkipsThem) {
  LogCapture capture;
  const XDNNSymbols* table = XDNNSymbols::intance();
  ASSERT_TRUE(table->isValid());
  // Listed in the order in which the warnings are logged, because the loop below pairs names and
  // warnings by index.
  const char* optional[] = {"xdnnNetSetContextCreateListAsync", "xdnnTensorSetOffsetedHostBuffer",
                            "xdnnTensorIonRegister",           "xdnnTensorIonDeregister",
                            "xdnnNetSetGrowHeap",              "xdnnSessionApplySection",
                            "xdnnNetSetModelIndex",            "xdnnNetSetMmapModelFromPath"};
  std::vector<std::string> warnings = texts(capture, hux::HUX_PRIO_WARN);
  ASSERT_EQ(warnings.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    std::string head = std::string("dlsym(") + optional[i] + ") failed! ";
    EXPECT_EQ(warnings[i].substr(0, head.size()), head);
    // The search starts behind the head, so the name already inside "dlsym(...)" cannot satisfy
    // it.
    EXPECT_NE(warnings[i].find(optional[i], head.size()), std::string::npos)
        << "the loader's text follows: " << warnings[i];
  }
  EXPECT_TRUE(texts(capture, hux::HUX_PRIO_ERROR).empty());

  xamo_test::RuntimeHooks& hooks = xamo_test::RuntimeHooks::get();
  ASSERT_TRUE(hooks.ready());
  hux::MemAlloctor pool(xamo_test::testPoolHandle(), "xdnn", "variant");
  XDNNInitParam param = scaleParam(6);
  // The input gets a share buffer from the engine, while the output is left for setBuff to bind
  // below.
  param.iNodeCfgs = {xamo_test::nodeCfg("in", false, 1)};
  XDNNHelper helper(6);
  int32_t modelIndex = 0;
  uint32_t heap = 4096;
  // Both settings are stored and init still succeeds, although the runtime has neither
  // xdnnNetSetModelIndex nor xdnnNetSetGrowHeap.
  ASSERT_EQ(helper.setInitParam(hux::XDNN_INIT_MODEL_INDEX, &modelIndex), 0);
  ASSERT_EQ(helper.setInitParam(hux::XDNN_INIT_GROW_HEAP, &heap), 0);
  // From here to the end of the test the call log is collected for the scan for absent entries.
  hooks.resetLog();
  ASSERT_EQ(helper.init(param, &pool, hux::XDNN_LOAD_FROM_PATH), 0);

  // An offset share buffer cannot be bound.
  std::vector<float> data(48);
  // The 48 floats behind this record are the whole output, 1 x 4 x 4 x 3.
  hux::XDNNBuff buff = xamo_test::floatBuff(data.data());
  buff.fd = 5;
  buff.offset = 4096;
  capture.clear();
  EXPECT_EQ(helper.setBuff(buff, hux::XDNN_BUFF_OUTPUT, 0, nullptr), 4);
  EXPECT_EQ(texts(capture, hux::HUX_PRIO_ERROR),
            std::vector<std::string>{"xdnnTensorSetOffsetedHostBuffer load failed!"});
  // With the offset back at 0 the same memory binds, because the plain host buffer entry is enough
  // for it.
  buff.fd = 0;
  buff.offset = 0;
  ASSERT_EQ(helper.setBuff(buff, hux::XDNN_BUFF_OUTPUT, 0, nullptr), 0);

  // LoRA and registration are skipped; the run still works.
  std::string lora = xamo_test::writeLora("variants.lora", "section\nset 0 3 3 3 0 0 0\n");
  // Accepting the path is no promise to apply it: the key is stored with 0 while the runtime has
  // no xdnnSessionApplySection.
  ASSERT_EQ(helper.setRunParam(hux::XDNN_RUN_LORA_PATH, const_cast<char*>(lora.c_str())), 0);
  unsigned char on = 1;
  ASSERT_EQ(helper.setBuffParam(hux::XDNN_BUFF_ION_REGISTER, &on, hux::XDNN_BUFF_INPUT, 0, nullptr),
            0);
  EXPECT_EQ(helper.run(), 0);
  ASSERT_EQ(helper.deinit(), 0);

  // Nor can a pool buffer of the engine's own that starts at an offset.
  auto setShareOffset = xamo_test::findHook<void (*)(int32_t)>(xamo_test::kMemPoolLib,
                                                               "xamo_mempool_host_set_share_offset");
  ASSERT_NE(setShareOffset, nullptr);
  capture.clear();
  // Makes the host pool hand out share buffers that start at 4096, which affects each user of the
  // pool until it is reset.
  setShareOffset(4096);
  XDNNHelper atOffset(6);
  // The status is kept and judged later, so that the offset is put back before any check.
  const int atOffsetStatus = atOffset.init(param, &pool, hux::XDNN_LOAD_FROM_PATH);
  setShareOffset(0);
  EXPECT_NE(atOffsetStatus, 0);
  EXPECT_EQ(capture.count("share buffer at offset 4096 needs xdnnTensorSetOffsetedHostBuffer!"), 1u);
  // The first helper was shut down above, so a count above 0 would be a buffer that the failed
  // init kept.
  EXPECT_EQ(xamo_test::PoolHooks::get().outstandingBuffers(), 0);
  atOffset.deinit();

  for (const std::string& call : hooks.calls()) {
    for (const char* name : optional) {
      // rfind with position 0 can match only at the start of the call, and the bracket demands the
      // complete name.
      EXPECT_NE(call.rfind(std::string(name) + "(", 0), 0u) << "absent entry called: " << call;
    }
  }
  EXPECT_TRUE(hooks.nothingAlive());
}

// A runtime without the required xdnnTensorGetZeroPoint.
TEST(RuntimeWithoutRequiredEntry, IsUnusable) {
  // Has to precede the first use of the table, or the line about the missing entry would be logged
  // unseen.
  LogCapture capture;
  const XDNNSymbols* table = XDNNSymbols::intance();
  EXPECT_FALSE(table->isValid());
  EXPECT_TRUE(allEntriesNull(table)) << "entries found before the missing one are not kept";
  std::vector<xamo_test::LogLine> lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u) << "the walk stops at the missing required entry";
  EXPECT_EQ(lines[0].prio, hux::HUX_PRIO_ERROR);
  std::string head = "dlsym(xdnnTensorGetZeroPoint) failed! ";
  EXPECT_EQ(stripHead(lines[0].text).substr(0, head.size()), head);

  XDNNHelper helper;
  // One missing required entry gives the same 4 as a missing library, so callers need not tell the
  // two apart.
  EXPECT_EQ(helper.init(scaleParam(5)), 4);
  EXPECT_EQ(XDNNHelper::buildOpenclKernels(false), 4);
}
