// SPDX-License-Identifier: Apache-2.0
// Whole networks shaped as TF's converter writes them (a MobileNetV2 at 224
// and a U-Net denoiser at 640 x 480, tests/xdnn/networks/), each in
// float32, uint8 and int8 with per-channel weights, through XDNNHelper on
// XNNPACK with one thread, from the model tool's input.
//
// float32 results are held to the numpy reference. A quantised network's
// result is held to the reference operation by operation: a one-step
// difference of one operation's rounding (ties, or XNNPACK's fixed-point
// requantisation) is carried on and may grow through the later ones, so
// the whole result is no measure of a fault. The runtime runs the same
// network with every tensor an output, the helper's result must be that
// run's last tensor exactly, and that run is left in a scratch file for
// `tflite_model.py check-layers` (ctest TfliteNetworks.EveryOperation...),
// which evaluates every operation on the run's own operands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/files.h"
#include "hux/xdnn_helper.h"
#include "platform/xdnn_runtime.h"
#include "xdnn/xdnn_builders.h"
#include "xdnn/xdnn_test_support.h"

namespace {

struct Network {
  const char* name;
  const char* input;
  const char* output;
  int inputBytes;   // float32 edges: 4 bytes an element; uint8: 1
  int outputElements;
};

std::string prefixOf(const Network& n, const char* type) {
  return std::string(XDNN_TFLITE_NETWORK_DIR) + "/" + n.name + "_" + type;
}

// Every output of `model` (the network with every tensor an output) after
// one run on XNNPACK, each in the model's own element type, one after the
// other: what check-layers reads.
std::vector<uint8_t> everyTensor(const std::vector<uint8_t>& model, const std::vector<uint8_t>& input,
                                 size_t& lastBytes) {
  std::vector<uint8_t> result;
  xdnn_net_t net = XDNN_ENTRY(xdnnNetCreate)();
  EXPECT_EQ(XDNN_ENTRY(xdnnNetSetInferenceType)(net, 1), 0);
  EXPECT_EQ(XDNN_ENTRY(xdnnNetLoadModelFromMemory)(net, model.data(), static_cast<int64_t>(model.size()), 0), 0);
  setenv("XDNN_HOST_TFLITE_BACKEND", "xnnpack", 1);
  xdnn_session_t session = XDNN_ENTRY(xdnnNetCreateSession)(net, "every");
  unsetenv("XDNN_HOST_TFLITE_BACKEND");
  if (session == nullptr) {
    ADD_FAILURE() << "no session of every tensor";
    XDNN_ENTRY(xdnnNetDestroy)(net);
    return result;
  }
  std::vector<xdnn_tensor_t> hosts;
  auto hostFor = [&](xdnn_tensor_t t, void* data) {
    xdnn_tensor_t host = XDNN_ENTRY(xdnnTensorCreate)(
        XDNN_ENTRY(xdnnTensorGetBatch)(t), XDNN_ENTRY(xdnnTensorGetHeight)(t), XDNN_ENTRY(xdnnTensorGetWidth)(t),
        XDNN_ENTRY(xdnnTensorGetChannel)(t), XDNN_FORMAT_NHWC, XDNN_ENTRY(xdnnTensorGetType)(t), false);
    EXPECT_EQ(XDNN_ENTRY(xdnnTensorSetHostBuffer)(host, data, XDNN_ENTRY(xdnnTensorGetSizeInBytes)(t)), 0);
    hosts.push_back(host);
    return host;
  };
  std::vector<uint8_t> in = input;
  xdnn_tensor_t inTensor = XDNN_ENTRY(xdnnSessionGetInputTensorByIndex)(session, 0);
  EXPECT_EQ(static_cast<size_t>(XDNN_ENTRY(xdnnTensorGetSizeInBytes)(inTensor)), in.size());
  EXPECT_EQ(XDNN_ENTRY(xdnnTensorUpload)(inTensor, hostFor(inTensor, in.data())), 0);
  EXPECT_EQ(XDNN_ENTRY(xdnnSessionRun)(session), 0);
  int64_t outputs = 0;
  XDNN_ENTRY(xdnnSessionGetNumOutputs)(session, &outputs);
  std::vector<uint8_t> bytes;
  for (int64_t i = 0; i < outputs; ++i) {
    xdnn_tensor_t t = XDNN_ENTRY(xdnnSessionGetOutputTensorByIndex)(session, i);
    bytes.assign(static_cast<size_t>(XDNN_ENTRY(xdnnTensorGetSizeInBytes)(t)), 0xEE);
    EXPECT_EQ(XDNN_ENTRY(xdnnTensorDownload)(t, hostFor(t, bytes.data())), 0);
    result.insert(result.end(), bytes.begin(), bytes.end());
  }
  lastBytes = bytes.size();
  for (xdnn_tensor_t host : hosts) XDNN_ENTRY(xdnnTensorDestroy)(host);
  EXPECT_EQ(XDNN_ENTRY(xdnnNetDestroy)(net), 0);
  return result;
}

const Network kMobileNet = {"mobilenet_v2_224", "image", "probabilities", 224 * 224 * 3 * 4, 1000};
const Network kUnet = {"unet_denoise_640x480", "luma", "denoised", 640 * 480 * 4, 640 * 480};

}  // namespace

class TfliteNetworks : public xamo_test::StandInTest {
 protected:
  void run(const Network& n, const char* type);
};

void TfliteNetworks::run(const Network& n, const char* type) {
  if (!XDNN_HOST_WITH_XNNPACK) GTEST_SKIP() << "runtime built without XNNPACK";
  const std::string prefix = prefixOf(n, type);
  const bool uint8 = std::string(type) == "uint8";
  // uint8 takes and gives its codes (inference type 3); float32 and int8
  // (float32 at the edges) take float32 (type 1).
  const int inferType = uint8 ? 3 : 1;
  const int elementBytes = uint8 ? 1 : 4;
  std::vector<uint8_t> input = xamo_test::readFile(prefix + ".0.in");
  const std::vector<uint8_t> reference = xamo_test::readFile(prefix + ".0.ref");
  ASSERT_EQ(input.size(), static_cast<size_t>(n.inputBytes / (uint8 ? 4 : 1)));
  ASSERT_EQ(reference.size(), static_cast<size_t>(n.outputElements * elementBytes));

  hux::XDNNHelper helper(inferType);
  hux::XDNNInitParam param = xamo_test::initParam(prefix + ".tflite", inferType, {xamo_test::nodeCfg(n.input)},
                                                  {xamo_test::nodeCfg(n.output)});
  param.threadsNum = 1;
  setenv("XDNN_HOST_TFLITE_BACKEND", "xnnpack", 1);
  const int init = helper.init(param);
  unsetenv("XDNN_HOST_TFLITE_BACKEND");
  ASSERT_EQ(init, 0);
  hux::XDNNBuff in, out;
  ASSERT_EQ(helper.getBuff(in, hux::XDNN_BUFF_INPUT, 0, n.input), 0);
  ASSERT_EQ(helper.getBuff(out, hux::XDNN_BUFF_OUTPUT, 0, n.output), 0);
  std::vector<uint8_t> result(reference.size(), 0xEE);
  std::vector<uint8_t> room = input;
  room.resize(input.size() + 64);  // room XNNPACK may read past an input it takes in place
  in.data = room.data();
  in.size = static_cast<int>(room.size());
  out.data = result.data();
  out.size = static_cast<int>(result.size());
  ASSERT_EQ(helper.setBuff(in, hux::XDNN_BUFF_INPUT, 0, n.input), 0);
  ASSERT_EQ(helper.setBuff(out, hux::XDNN_BUFF_OUTPUT, 0, n.output), 0);
  ASSERT_EQ(helper.run(), 0);
  helper.deinit();

  if (std::string(type) == "float") {
    // Each operation sums at most 1280 float32 products (XNNPACK in blocks,
    // fused); its result is within 1e-4 of its largest value (check-layers;
    // seen: 1.2e-6), and the softmax and logistic at the end squash what is
    // carried: 1e-4 absolute plus relative (seen: 1.9e-6).
    for (size_t i = 0; i < reference.size(); i += 4) {
      float got, expected;
      memcpy(&got, &result[i], 4);
      memcpy(&expected, &reference[i], 4);
      ASSERT_NEAR(got, expected, 1e-4 + 1e-4 * std::fabs(expected)) << "element " << i / 4;
    }
  }
  size_t lastBytes = 0;
  const std::vector<uint8_t> every = everyTensor(xamo_test::readFile(prefix + "_every.tflite"), input, lastBytes);
  ASSERT_EQ(lastBytes, reference.size());
  EXPECT_TRUE(std::equal(result.begin(), result.end(), every.end() - static_cast<std::ptrdiff_t>(lastBytes)))
      << "the helper's result differs from the runtime's run of the same network";
  ASSERT_TRUE(xamo_test::writeFile(prefix + "_every.out", every));
}

TEST_F(TfliteNetworks, MobileNetV2Float) { run(kMobileNet, "float"); }
TEST_F(TfliteNetworks, MobileNetV2Uint8) { run(kMobileNet, "uint8"); }
TEST_F(TfliteNetworks, MobileNetV2Int8) { run(kMobileNet, "int8"); }
TEST_F(TfliteNetworks, UnetFloat) { run(kUnet, "float"); }
TEST_F(TfliteNetworks, UnetUint8) { run(kUnet, "uint8"); }
TEST_F(TfliteNetworks, UnetInt8) { run(kUnet, "int8"); }
