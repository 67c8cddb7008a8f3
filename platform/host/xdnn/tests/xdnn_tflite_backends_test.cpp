// SPDX-License-Identifier: Apache-2.0
// The two TFLite back ends against the model tool's numpy reference and
// each other: every network of the model tool's descriptions (each operator
// in float32, uint8 and int8, odd sizes, padding, strides) runs on XNNPACK
// and on Arm NN's reference backend CpuRef, each forced through
// XDNN_HOST_TFLITE_BACKEND, from the same input. XNNPACK must agree with
// the reference; Arm NN, a second opinion, must agree with both or refuse
// the network saying why. Then the choice of back end per session.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/files.h"
#include "xdnn_test_support.h"

namespace {

std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    names.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// One session's outputs, in model order, as the bytes of the model's type.
struct Result {
  std::string backend;
  std::vector<std::vector<uint8_t>> outputs;
  std::vector<int> types;
};

// The lines of `err` that start with `prefix`.
std::vector<std::string> linesStarting(const std::string& err, const std::string& prefix) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    if (end == std::string::npos) end = err.size();
    if (err.compare(start, prefix.size(), prefix) == 0) lines.push_back(err.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Runs `model` on a session whose back end XDNN_HOST_TFLITE_BACKEND forces.
// With `refusal`, a session that is not made is no failure: its line is
// left there (and the result has no back end).
Result runOn(const char* forced, const std::vector<uint8_t>& model, const std::vector<uint8_t>& input, int threads,
             std::string* refusal = nullptr) {
  Result result;
  setenv("XDNN_HOST_TFLITE_BACKEND", forced, 1);
  xdnn_net_t net = xdnnNetCreate();
  EXPECT_EQ(xdnnNetSetInferenceType(net, 1), 0);
  EXPECT_EQ(xdnnNetSetThreadsNum(net, threads), 0);
  EXPECT_EQ(xdnnNetLoadModelFromMemory(net, model.data(), static_cast<int64_t>(model.size()), 0), 0);
  if (refusal != nullptr) testing::internal::CaptureStderr();
  xdnn_session_t session = xdnnNetCreateSession(net, "s");
  if (refusal != nullptr) *refusal = testing::internal::GetCapturedStderr();
  unsetenv("XDNN_HOST_TFLITE_BACKEND");
  if (session == nullptr) {
    if (refusal == nullptr) ADD_FAILURE() << "no session on " << forced;
    xdnnNetDestroy(net);
    return result;
  }
  const char* backend = xdnn_host_session_backend(session);
  result.backend = backend != nullptr ? backend : "";

  std::vector<xdnn_tensor_t> hosts;
  auto hostFor = [&](xdnn_tensor_t t, uint8_t* data) {
    xdnn_tensor_t host = xdnnTensorCreate(xdnnTensorGetBatch(t), xdnnTensorGetHeight(t), xdnnTensorGetWidth(t),
                                          xdnnTensorGetChannel(t), XDNN_FORMAT_NHWC, xdnnTensorGetType(t), false);
    EXPECT_EQ(xdnnTensorSetHostBuffer(host, data, xdnnTensorGetSizeInBytes(t)), 0);
    hosts.push_back(host);
    return host;
  };
  int64_t inputs = 0, outputs = 0;
  xdnnSessionGetNumInputs(session, &inputs);
  xdnnSessionGetNumOutputs(session, &outputs);
  std::vector<uint8_t> in = input;
  size_t at = 0;
  for (int64_t i = 0; i < inputs; ++i) {
    xdnn_tensor_t t = xdnnSessionGetInputTensorByIndex(session, i);
    const size_t bytes = static_cast<size_t>(xdnnTensorGetSizeInBytes(t));
    if (at + bytes > in.size()) {
      ADD_FAILURE() << "the input file is shorter than the model's inputs";
      break;
    }
    EXPECT_EQ(xdnnTensorUpload(t, hostFor(t, in.data() + at)), 0);
    at += bytes;
  }
  EXPECT_EQ(at, in.size()) << "the input file is longer than the model's inputs";
  EXPECT_EQ(xdnnSessionRun(session), 0);
  result.outputs.resize(static_cast<size_t>(outputs));
  for (int64_t i = 0; i < outputs; ++i) {
    xdnn_tensor_t t = xdnnSessionGetOutputTensorByIndex(session, i);
    std::vector<uint8_t>& out = result.outputs[static_cast<size_t>(i)];
    out.assign(static_cast<size_t>(xdnnTensorGetSizeInBytes(t)), 0xEE);
    EXPECT_EQ(xdnnTensorDownload(t, hostFor(t, out.data())), 0);
    result.types.push_back(xdnnTensorGetType(t));
  }
  for (xdnn_tensor_t host : hosts) xdnnTensorDestroy(host);
  EXPECT_EQ(xdnnNetDestroy(net), 0);
  return result;
}

// Largest difference of two 8-bit results, in quantisation steps.
int largestStep(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, bool signedCodes) {
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const int x = signedCodes ? int{static_cast<int8_t>(a[i])} : int{a[i]};
    const int y = signedCodes ? int{static_cast<int8_t>(b[i])} : int{b[i]};
    worst = std::max(worst, std::abs(x - y));
  }
  return worst;
}

// Largest difference of two float32 results relative to the reference's
// largest magnitude (the scale of the tensor's values).
double largestRelative(const std::vector<uint8_t>& got, const std::vector<uint8_t>& reference) {
  const size_t count = reference.size() / 4;
  std::vector<float> a(count), b(count);
  memcpy(a.data(), got.data(), count * 4);
  memcpy(b.data(), reference.data(), count * 4);
  double magnitude = 0, worst = 0;
  for (size_t i = 0; i < count; ++i) magnitude = std::max(magnitude, std::fabs(double{b[i]}));
  for (size_t i = 0; i < count; ++i) {
    if (!std::isfinite(a[i])) return INFINITY;
    worst = std::max(worst, std::fabs(double{a[i]} - b[i]));
  }
  return magnitude > 0 ? worst / magnitude : worst;
}

// A result against the model tool's numpy evaluation (its tolerances: 1e-4
// absolute plus relative for float32, one step for 8-bit codes, whose
// rounding ties may fall either way), so that agreeing results are also
// right ones.
void expectReference(const Result& result, const std::vector<uint8_t>& numpy) {
  size_t at = 0;
  for (size_t i = 0; i < result.outputs.size(); ++i) {
    const std::vector<uint8_t>& got = result.outputs[i];
    ASSERT_LE(at + got.size(), numpy.size());
    const int type = result.types[i];
    if (type == XDNN_TYPE_UINT8 || type == XDNN_TYPE_INT8) {
      const std::vector<uint8_t> expected(numpy.begin() + static_cast<std::ptrdiff_t>(at),
                                          numpy.begin() + static_cast<std::ptrdiff_t>(at + got.size()));
      EXPECT_LE(largestStep(got, expected, type == XDNN_TYPE_INT8), 1) << "output " << i;
    } else {
      ASSERT_EQ(type, XDNN_TYPE_FLOAT32);
      for (size_t k = 0; k < got.size(); k += 4) {
        float a, b;
        memcpy(&a, &got[k], 4);
        memcpy(&b, &numpy[at + k], 4);
        ASSERT_NEAR(a, b, 1e-4 + 1e-4 * std::fabs(b)) << "output " << i << " element " << k / 4;
      }
    }
    at += got.size();
  }
  EXPECT_EQ(at, numpy.size());
}

// float32: both engines sum in float32, in different orders (XNNPACK in
// blocks, with fused multiply-adds). A sum of K products then differs by at
// most about K * 2^-24 of the sum of the products' magnitudes; these
// networks sum at most 5 * 5 * 3 = 75 products per output (3 * 3 * 16 = 144
// in the helper's float network) through at most three such layers, which
// bounds the difference near 3e-5 of the tensor's largest value (seen: below
// 5e-7). Any fault (a wrong tap, padding, stride or activation) moves
// results by whole percent. 8-bit: each engine rounds each operation's
// result to the nearest step, so they may differ by one step.
constexpr double kFloatRelative = 3e-5;
constexpr int kQuantisedSteps = 1;

}  // namespace

TEST(TfliteBackends, EveryNetworkAgreesWithTheReferenceAndArmNnAgreesOrSaysWhy) {
  if (!XDNN_HOST_WITH_ARMNN || !XDNN_HOST_WITH_XNNPACK) GTEST_SKIP() << "needs both Arm NN and XNNPACK";
  int secondOpinions = 0;
  for (const std::string& name : split(XDNN_TFLITE_DIFFERENTIAL_NAMES)) {
    SCOPED_TRACE(name);
    const std::string prefix = std::string(XDNN_TFLITE_DIFFERENTIAL_DIR) + "/" + name;
    const std::vector<uint8_t> model = xamo_test::readFile(prefix + ".tflite");
    const std::vector<uint8_t> input = xamo_test::readFile(prefix + ".0.in");
    const std::vector<uint8_t> numpy = xamo_test::readFile(prefix + ".0.ref");
    ASSERT_FALSE(model.empty());
    ASSERT_FALSE(input.empty());
    // One thread, and a pool of three: the split of the work must not show.
    std::vector<Result> fast;
    for (int threads : {1, 3}) {
      SCOPED_TRACE(threads);
      fast.push_back(runOn("xnnpack", model, input, threads));
      ASSERT_EQ(fast.back().backend, "XNNPACK");
      expectReference(fast.back(), numpy);
    }
    std::string refusal;
    const Result reference = runOn("cpuref", model, input, 1, &refusal);
    if (reference.backend.empty()) {
      // Arm NN refuses it (a parser's refusal, or a fault of Arm NN 20.08
      // the network would meet), in one line that says so.
      EXPECT_EQ(linesStarting(refusal, "libxdnn.so: session 's' not made: Arm NN cannot run this network: ").size(),
                1u)
          << refusal;
      continue;
    }
    ++secondOpinions;
    ASSERT_EQ(reference.backend, "Arm NN CpuRef");
    expectReference(reference, numpy);
    ASSERT_EQ(fast[0].outputs.size(), reference.outputs.size());
    for (size_t i = 0; i < reference.outputs.size(); ++i) {
      SCOPED_TRACE("output " + std::to_string(i));
      ASSERT_EQ(fast[0].outputs[i].size(), reference.outputs[i].size());
      if (reference.types[i] == XDNN_TYPE_FLOAT32) {
        EXPECT_LE(largestRelative(fast[0].outputs[i], reference.outputs[i]), kFloatRelative);
      } else {
        EXPECT_LE(largestStep(fast[0].outputs[i], reference.outputs[i], reference.types[i] == XDNN_TYPE_INT8),
                  kQuantisedSteps);
      }
    }
  }
  EXPECT_GT(secondOpinions, 0);
}

// Networks Arm NN 20.08 would get wrong without an error (bilinear
// half-pixel sampling, nearest-neighbour sampling by align_corners or
// half-pixel centres, a quantised pad's border) never run there: forced to
// it, the session is not made, with a line naming the operator and the
// fault.
TEST(TfliteBackends, ArmNnNeverReturnsItsKnownFaults) {
  if (!XDNN_HOST_WITH_ARMNN || !XDNN_HOST_WITH_XNNPACK) GTEST_SKIP() << "needs both Arm NN and XNNPACK";
  const struct {
    const char* model;
    const char* line;
  } cases[] = {
      {"pad_int8", "operator 1 (PAD, int8): a quantised pad whose zero point is not 0, which Arm NN 20.08 pads with "
                   "code 0"},
      {"resize_half_float", "operator 0 (RESIZE_BILINEAR, float32): half_pixel_centers, which Arm NN 20.08 computes as if it "
                            "were false"},
      // Its operator 0 is by align_corners too, but samples what neither rule would sample otherwise.
      {"nearest_float", "operator 1 (RESIZE_NEAREST_NEIGHBOR, float32): align_corners sampling other pixels, which Arm "
                        "NN 20.08 computes as if it were false"},
      {"nearest_int8", "operator 1 (RESIZE_NEAREST_NEIGHBOR, int8): align_corners sampling other pixels, which Arm NN "
                       "20.08 computes as if it were false"},
      {"nearest_half_float", "operator 1 (RESIZE_NEAREST_NEIGHBOR, float32): half_pixel_centers sampling other "
                             "pixels, which Arm NN 20.08 computes as if it were false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    const std::string prefix = std::string(XDNN_TFLITE_DIFFERENTIAL_DIR) + "/" + c.model;
    std::string refusal;
    const Result result =
        runOn("cpuref", xamo_test::readFile(prefix + ".tflite"), xamo_test::readFile(prefix + ".0.in"), 1, &refusal);
    EXPECT_TRUE(result.backend.empty());
    EXPECT_EQ(refusal, std::string("libxdnn.so: session 's' not made: Arm NN cannot run this network: ") + c.line +
                           "\n");
  }
}

// The choice of back end per session: the CPU inference types run on
// XNNPACK when it runs the network, else on Arm NN, saying why; either can
// be forced; the other types never run on XNNPACK. Each session reports its
// choice in one info line, a session that cannot be made in one error line.
TEST(TfliteBackends, EachSessionChoosesAndSaysSo) {
  if (!XDNN_HOST_WITH_ARMNN || !XDNN_HOST_WITH_XNNPACK) GTEST_SKIP() << "needs both Arm NN and XNNPACK";
  struct Case {
    const char* what;
    const char* model;
    int inferType;
    int threads;
    const char* forced;   // null: the variable unset
    std::string backend;  // empty: no session
    std::string line;     // what the one line says
  };
  // The Arm NN backend of the CPU types here: CpuAcc where it loads (arm64),
  // else CpuRef.
  const std::string armnn =
      runOn("armnn", xamo_test::readFile(std::string(XDNN_TFLITE_DIFFERENTIAL_DIR) + "/conv2d_float.tflite"),
            xamo_test::readFile(std::string(XDNN_TFLITE_DIFFERENTIAL_DIR) + "/conv2d_float.0.in"), 1)
          .backend;
  ASSERT_TRUE(armnn == "Arm NN CpuAcc" || armnn == "Arm NN CpuRef") << armnn;
  const std::string forcedLine = "libxdnn.so info: session 's' runs TFLite on " + armnn;
  const std::string refusal = "operator 0 (CONV_2D, uint8): a requantisation scale outside the range XNNPACK rescales by";
  const Case cases[] = {
      {"CPU type, XNNPACK runs it", "conv2d_uint8", 3, 1, nullptr, "XNNPACK",
       "libxdnn.so info: session 's' runs TFLite on XNNPACK, 1 thread"},
      {"threads on request", "conv2d_float", 12, 4, nullptr, "XNNPACK",
       "libxdnn.so info: session 's' runs TFLite on XNNPACK, 4 threads"},
      {"Arm NN forced", "conv2d_float", 1, 1, "armnn", armnn, forcedLine + " (forced by XDNN_HOST_TFLITE_BACKEND)"},
      {"Arm NN's reference forced", "conv2d_float", 1, 1, "cpuref", "Arm NN CpuRef",
       "libxdnn.so info: session 's' runs TFLite on Arm NN CpuRef (forced by XDNN_HOST_TFLITE_BACKEND)"},
      {"XNNPACK refuses it", "tiny_requantisation_uint8", 3, 1, nullptr, armnn,
       forcedLine + " (XNNPACK: " + refusal + ")"},
      {"XNNPACK forced, refuses it", "tiny_requantisation_uint8", 3, 1, "xnnpack", "",
       "libxdnn.so: session 's' not made: XNNPACK cannot run this network: " + refusal},
      {"GPU type, XNNPACK forced", "conv2d_float", 5, 1, "xnnpack", "",
       "libxdnn.so: inference type 5 runs on the Arm NN backend GpuAcc, which is not available"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> model =
        xamo_test::readFile(std::string(XDNN_TFLITE_DIFFERENTIAL_DIR) + "/" + c.model + ".tflite");
    ASSERT_FALSE(model.empty());
    xdnn_net_t net = xdnnNetCreate();
    ASSERT_EQ(xdnnNetSetInferenceType(net, c.inferType), 0);
    ASSERT_EQ(xdnnNetSetThreadsNum(net, c.threads), 0);
    ASSERT_EQ(xdnnNetLoadModelFromMemory(net, model.data(), static_cast<int64_t>(model.size()), 0), 0);
    if (c.forced != nullptr) setenv("XDNN_HOST_TFLITE_BACKEND", c.forced, 1);
    testing::internal::CaptureStderr();
    xdnn_session_t session = xdnnNetCreateSession(net, "s");
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("XDNN_HOST_TFLITE_BACKEND");
    const std::vector<std::string> lines = linesStarting(err, "libxdnn.so");
    ASSERT_EQ(lines.size(), 1u) << err;
    EXPECT_EQ(lines[0], c.line);
    if (c.backend.empty()) {
      EXPECT_EQ(session, nullptr);
    } else {
      ASSERT_NE(session, nullptr);
      EXPECT_STREQ(xdnn_host_session_backend(session), c.backend.c_str());
      EXPECT_EQ(xdnnSessionRun(session), 0);
    }
    EXPECT_EQ(xdnnNetDestroy(net), 0);
  }
  EXPECT_EQ(xdnn_host_live_nets(), 0);
}

// A network Arm NN 20.08 refuses (this seed's average pool rescales, which
// its parser does not take) but XNNPACK runs loads, and runs on XNNPACK
// alone: a session forced onto Arm NN is not made, with the parser's reason.
TEST(TfliteBackends, ANetworkArmnnRefusesRunsOnXnnpackAlone) {
  if (!XDNN_HOST_WITH_ARMNN || !XDNN_HOST_WITH_XNNPACK) GTEST_SKIP() << "needs both Arm NN and XNNPACK";
  const std::vector<uint8_t> model = xamo_test::readFile(std::string(XDNN_TFLITE_SEED_DIR) + "/avgpool_uint8.tflite");
  ASSERT_FALSE(model.empty());
  const std::string refusal =
      "libxdnn.so: session 's' not made: Arm NN cannot run this network: operator 1 (AVERAGE_POOL_2D, uint8): "
      "Arm NN's parser: AveragePool2D:0:1: "
      "Input 0 and Output 0 must have the same quantization space, Input 0 has offset 0 and scale 0.003920, "
      "Output 0 has offset 20 and scale 0.005000";
  const struct {
    const char* forced;  // null: the variable unset
    const char* backend;  // null: no session
    std::string line;
  } cases[] = {
      {nullptr, "XNNPACK", "libxdnn.so info: session 's' runs TFLite on XNNPACK, 1 thread"},
      {"armnn", nullptr, refusal},
      {"cpuref", nullptr, refusal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.forced != nullptr ? c.forced : "none forced");
    xdnn_net_t net = xdnnNetCreate();
    ASSERT_EQ(xdnnNetSetInferenceType(net, 3), 0);
    testing::internal::CaptureStderr();
    ASSERT_EQ(xdnnNetLoadModelFromMemory(net, model.data(), static_cast<int64_t>(model.size()), 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    if (c.forced != nullptr) setenv("XDNN_HOST_TFLITE_BACKEND", c.forced, 1);
    testing::internal::CaptureStderr();
    xdnn_session_t session = xdnnNetCreateSession(net, "s");
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("XDNN_HOST_TFLITE_BACKEND");
    EXPECT_EQ(err, c.line + "\n");
    if (c.backend == nullptr) {
      EXPECT_EQ(session, nullptr);
    } else {
      ASSERT_NE(session, nullptr);
      EXPECT_STREQ(xdnn_host_session_backend(session), c.backend);
      EXPECT_EQ(xdnnSessionRun(session), 0);
    }
    EXPECT_EQ(xdnnNetDestroy(net), 0);
  }
  EXPECT_EQ(xdnn_host_live_nets(), 0);
}

// XNNPACK reads an input in place only when its host buffer leaves the 16
// bytes XNNPACK may read past it: such an input is read when the session
// runs (a change after the upload shows), any other is copied at the upload.
TEST(TfliteBackends, XnnpackTakesInputsInPlaceOnlyWithRoomAfterThem) {
  if (!XDNN_HOST_WITH_XNNPACK) GTEST_SKIP() << "needs XNNPACK";
  const std::string prefix = std::string(XDNN_TFLITE_DIFFERENTIAL_DIR) + "/uint8_net";
  const std::vector<uint8_t> model = xamo_test::readFile(prefix + ".tflite");
  const std::vector<uint8_t> input = xamo_test::readFile(prefix + ".0.in");
  ASSERT_EQ(input.size(), 160u);  // 1 x 8 x 10 x 2
  for (int room : {0, 16}) {
    SCOPED_TRACE(room);
    xdnn_net_t net = xdnnNetCreate();
    ASSERT_EQ(xdnnNetSetInferenceType(net, 3), 0);
    ASSERT_EQ(xdnnNetLoadModelFromMemory(net, model.data(), static_cast<int64_t>(model.size()), 0), 0);
    setenv("XDNN_HOST_TFLITE_BACKEND", "xnnpack", 1);
    xdnn_session_t session = xdnnNetCreateSession(net, "s");
    unsetenv("XDNN_HOST_TFLITE_BACKEND");
    ASSERT_NE(session, nullptr);
    xdnn_tensor_t in = xdnnSessionGetInputTensorByIndex(session, 0);
    xdnn_tensor_t out = xdnnSessionGetOutputTensorByIndex(session, 0);
    alignas(64) static uint8_t inMemory[256], outMemory[256], zeroResult[120];
    xdnn_tensor_t hostIn = xdnnTensorCreate(1, 8, 10, 2, XDNN_FORMAT_NHWC, XDNN_TYPE_UINT8, false);
    xdnn_tensor_t hostOut = xdnnTensorCreate(1, 5, 4, 6, XDNN_FORMAT_NHWC, XDNN_TYPE_UINT8, false);
    ASSERT_EQ(xdnnTensorSetHostBuffer(hostIn, inMemory, 160 + room), 0);
    ASSERT_EQ(xdnnTensorSetHostBuffer(hostOut, outMemory, 120), 0);
    // The result of a zero input, to tell the two inputs' results apart.
    memset(inMemory, 0, 160);
    ASSERT_EQ(xdnnTensorUpload(in, hostIn), 0);
    ASSERT_EQ(xdnnSessionRun(session), 0);
    ASSERT_EQ(xdnnTensorDownload(out, hostOut), 0);
    memcpy(zeroResult, outMemory, 120);

    memcpy(inMemory, input.data(), 160);
    ASSERT_EQ(xdnnTensorUpload(in, hostIn), 0);
    memset(inMemory, 0, 160);  // after the upload, before the run
    ASSERT_EQ(xdnnSessionRun(session), 0);
    ASSERT_EQ(xdnnTensorDownload(out, hostOut), 0);
    const bool readAtRun = memcmp(outMemory, zeroResult, 120) == 0;
    EXPECT_EQ(readAtRun, room == 16);
    xdnnTensorDestroy(hostIn);
    xdnnTensorDestroy(hostOut);
    EXPECT_EQ(xdnnNetDestroy(net), 0);
  }
}
