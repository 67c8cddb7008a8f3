// SPDX-License-Identifier: Apache-2.0
// TFLite files the fuzzer found crashing Arm NN's parser or optimiser (a
// null or out-of-table read, a division by zero, a failed assertion), each
// now refused by the runtime's own reading before any parser sees it: the
// load answers XDNN_ERR_BAD_MODEL (XDNN_ERR_UNSUPPORTED for a type no
// operator takes) with one line that says why, naming the operator, its
// name and type where one is at fault. The files after the
// first five are made by make_mutants.py from the shipped seeds: several
// scales on an input (Arm NN asserted when asked for its scale at load), on
// an inner tensor (the same, in its optimiser, at the session), on uint8
// weights, float16 weights (refused as a type, not as a damaged file), and a
// convolution's opcode turned into TRANSPOSE_CONV by one bit
// (its parser read a null pointer), in the code Arm NN reads and then in
// both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/files.h"
#include "xdnn_test_support.h"

TEST(TfliteRefused, MalformedNetworksNeverReachAParser) {
  struct Case {
    const char* file;
    const char* reason;
    int code = XDNN_ERR_BAD_MODEL;
  };
  const Case cases[] = {
      {"opcode_beyond_the_list", "operator 1 names opcode 186 of 8"},
      {"pool_of_stride_zero", "operator 0 (AVERAGE_POOL_2D, uint8): stride 0 (at least 1 taken)"},
      {"negative_dimension", "tensor 8 of rank above 8, a dimension below 1"},
      {"depthwise_weights_unlike_input",
       "operator 0 (DEPTHWISE_CONV_2D, uint8): weights [1, 3, 3, 3] unlike input [1, 11, 9, 242]"},
      {"sum_of_another_shape",
       "operator 3 (ADD, float32): output [1, 7, 9, 131077] not the broadcast of [1, 7, 9, 5] and [1, 7, 9, 5]"},
      {"several_scales_on_an_input", "operator 0 (CONV_2D, uint8): tensor 0 'in' (uint8) with 2 scales where one is taken"},
      {"several_scales_on_an_inner_tensor",
       "operator 0 (CONV_2D, uint8): tensor 1 'c1' (uint8) with 2 scales where one is taken"},
      {"per_channel_uint8_weights",
       "operator 0 (CONV_2D, uint8): tensor 7 'k3/weights' (uint8) with 5 scales: several scales are taken on int8 "
       "weights and int32 biases"},
      {"float16_weights",
       "operator 0 (CONV_2D, float32): tensor 7 'k3/weights' (float16): a type this operator does not take here",
       XDNN_ERR_UNSUPPORTED},
      {"conv_turned_transpose_conv", "operator 0 of opcode 0, which says both 67 and 3"},
      {"conv_read_as_transpose_conv",
       "operator 0 (TRANSPOSE_CONV, float32): without the options it takes, or with options of another operator"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> model =
        xamo_test::readFile(std::string(XDNN_TFLITE_REFUSED_DIR) + "/" + c.file + ".tflite");
    ASSERT_FALSE(model.empty());
    xdnn_net_t net = xdnnNetCreate();
    ASSERT_EQ(xdnnNetSetInferenceType(net, 1), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(xdnnNetLoadModelFromMemory(net, model.data(), static_cast<int64_t>(model.size()), 0), c.code);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("libxdnn.so: TFLite model refused: "), 0u) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    EXPECT_STREQ(xdnnNetGetInfoString(net), "None");
    EXPECT_EQ(xdnnNetDestroy(net), 0);
  }
  EXPECT_EQ(xdnn_host_live_nets(), 0);
}
