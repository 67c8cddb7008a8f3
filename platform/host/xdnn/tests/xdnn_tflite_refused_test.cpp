// SPDX-License-Identifier: Apache-2.0
// TFLite files the fuzzer found crashing Arm NN's parser (a null or
// out-of-table read, a division by zero, a failed assertion), each now
// refused by the runtime's own reading before any parser sees it: the load
// answers XDNN_ERR_BAD_MODEL with one line that says why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/files.h"
#include "xdnn_test_support.h"

TEST(TfliteRefused, MalformedNetworksNeverReachAParser) {
  struct Case {
    const char* file;
    const char* reason;
  };
  const Case cases[] = {
      {"opcode_beyond_the_list", "names opcode 186 of 8"},
      {"pool_of_stride_zero", "operator 0 (builtin 1) with operands or options outside what it takes"},
      {"negative_dimension", "tensor 8 of rank above 8, a dimension below 1"},
      {"depthwise_weights_unlike_input", "operator 0 (builtin 4) with operands or options outside what it takes"},
      {"sum_of_another_shape", "operator 3 (builtin 0) with operands or options outside what it takes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> model =
        xamo_test::readFile(std::string(XDNN_TFLITE_REFUSED_DIR) + "/" + c.file + ".tflite");
    ASSERT_FALSE(model.empty());
    xdnn_net_t net = xdnnNetCreate();
    ASSERT_EQ(xdnnNetSetInferenceType(net, 1), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(xdnnNetLoadModelFromMemory(net, model.data(), static_cast<int64_t>(model.size()), 0),
              XDNN_ERR_BAD_MODEL);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("libxdnn.so: TFLite model refused: "), 0u) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    EXPECT_STREQ(xdnnNetGetInfoString(net), "None");
    EXPECT_EQ(xdnnNetDestroy(net), 0);
  }
  EXPECT_EQ(xdnn_host_live_nets(), 0);
}
