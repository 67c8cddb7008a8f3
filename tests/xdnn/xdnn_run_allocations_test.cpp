// SPDX-License-Identifier: Apache-2.0
// XDNNHelper::run allocates nothing: every operator new of the process is
// counted while runs repeat (the runtime's call log is off, so the host
// runtime allocates nothing either and any count is the helper's).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/counted_new.h"
#include "hux/hux_memory.h"
#include "hux/xdnn_helper.h"
#include "xdnn/xdnn_model_files.h"
#include "xdnn/xdnn_test_support.h"

TEST(RunAllocations, NoneInAnyEngineKind) {
  xamo_test::RuntimeHooks& hooks = xamo_test::RuntimeHooks::get();
  ASSERT_TRUE(hooks.ready());
  std::string model = xamo_test::writeModel("alloc_scale.xdnn", xamo_test::scaleModelText());
  hux::MemAlloctor pool(xamo_test::testPoolHandle(), "xdnn", "alloc");

  for (int inferType : {1, 5, 6, 9}) {
    SCOPED_TRACE(inferType);
    // Engine share buffers for both tensors, registered around the run in
    // the extended engine.
    hux::XDNNInitParam param = xamo_test::initParam(model, inferType, {xamo_test::nodeCfg("in", false, 1)},
                                                    {xamo_test::nodeCfg("out", false, 1)});
    hux::XDNNHelper helper;
    ASSERT_EQ(helper.init(param, &pool, hux::XDNN_LOAD_FROM_MEMORY), 0);
    unsigned char on = 1;
    ASSERT_EQ(helper.setBuffParam(hux::XDNN_BUFF_ION_REGISTER, &on, hux::XDNN_BUFF_INPUT, 0, "in"),
              0);
    ASSERT_EQ(helper.setBuffParam(hux::XDNN_BUFF_ION_REGISTER, &on, hux::XDNN_BUFF_OUTPUT, 0, "out"),
              0);
    ASSERT_EQ(helper.run(), 0);  // first run outside the count

    hooks.setCallLog(0);
    const long before = xamo_test::newCalls();
    int failures = 0;
    for (int i = 0; i < 100; ++i) failures += helper.run() != 0 ? 1 : 0;
    const long during = xamo_test::newCalls() - before;
    hooks.setCallLog(1);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(during, 0) << "operator new calls during 100 runs";
    ASSERT_EQ(helper.deinit(), 0);
  }

  // The counter does see allocations.
  const long before = xamo_test::newCalls();
  std::string* probe = new std::string(64, 'x');
  const long counted = xamo_test::newCalls() - before;
  delete probe;
  EXPECT_GE(counted, 1);
}
