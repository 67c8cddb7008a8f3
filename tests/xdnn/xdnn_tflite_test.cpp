// SPDX-License-Identifier: Apache-2.0
// TFLite models in the host runtime: through XDNNHelper against the numpy
// reference of the model tool, the model's tensors as the runtime reports
// them, the model index, the backends, and the failures (each with its code,
// one line, and nothing left behind).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/log_capture.h"
#include "hux/hux_debug.h"
#include "hux/hux_memory.h"
#include "hux/xdnn_helper.h"
#include "platform/xdnn_runtime.h"
#include "xdnn/xdnn_model_files.h"
#include "xdnn/xdnn_test_support.h"

using hux::XDNNBuff;
using hux::XDNNHelper;
using hux::XDNNInitParam;
using xamo_test::RuntimeHooks;

namespace {

// A file the model generator wrote; a missing or empty one fails the test.
std::vector<uint8_t> generatedFile(const std::string& path) {
  // The check is non-fatal, so a caller still gets the empty vector and goes on with it; a later
  // size check or comparison has to stop the test.
  std::vector<uint8_t> bytes = xamo_test::readFile(path);
  EXPECT_FALSE(bytes.empty()) << path;
  return bytes;
}

std::string modelPath(const std::string& name) { return std::string(XDNN_TFLITE_MODEL_DIR) + "/" + name + ".tflite"; }

// The name is put together as model, subgraph and kind: modelData("two_subgraphs", 1, "ref") reads
// two_subgraphs.1.ref from the model directory. The content is raw bytes, either uint8 codes or
// float32 values depending on the model.
std::vector<uint8_t> modelData(const std::string& name, int subgraph, const char* kind) {
  return generatedFile(std::string(XDNN_TFLITE_MODEL_DIR) + "/" + name + "." + std::to_string(subgraph) + "." + kind);
}

// Lines the runtime wrote on stderr.
int runtimeLines(const std::string& err, std::string* first = nullptr) {
  int count = 0;
  // Searching again from at + 1 steps past the match just seen. A prefix counts at the start of
  // the text or right after a newline, so one quoted in the middle of a message does not raise the
  // count.
  for (size_t at = err.find("libxdnn.so: "); at != std::string::npos; at = err.find("libxdnn.so: ", at + 1)) {
    if (at == 0 || err[at - 1] == '\n') {
      // The first line is copied without its newline. If the text ends without one, find gives
      // npos and the count becomes huge, which assign cuts to the end of the string.
      if (count == 0 && first != nullptr) first->assign(err, at, err.find('\n', at) - at);
      ++count;
    }
  }
  return count;
}

// Shared by the tests that need a TFLite back end: it skips them where the runtime has none,
// builds init parameters from a model name, and hands out caller buffers that are either plain
// memory or pool memory. The base TearDown expects no outstanding pool buffer, so a test must
// release its buffers before its body ends.
class Tflite : public xamo_test::StandInTest {
 protected:
  void SetUp() override {
    StandInTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so the failure has to be
    // looked up here before going on to the skip.
    if (HasFatalFailure()) return;
    if (!XDNN_HOST_WITH_ARMNN && !XDNN_HOST_WITH_XNNPACK) GTEST_SKIP() << "runtime built without TFLite back ends";
  }

  static XDNNInitParam paramFor(const std::string& model, int inferType) {
    XDNNInitParam param = xamo_test::initParam(modelPath(model), inferType);
    param.threadsNum = 1;
    return param;
  }

  // A caller buffer for a tensor: plain memory, or a pool share buffer.
  struct Buffer {
    // Owns the memory in the plain case, with data pointing into it. A copied Buffer would get its
    // own vector while its data still pointed into the original's, so buffers are passed by
    // reference.
    std::vector<uint8_t> plain;
    void* data = nullptr;
    // Stays 0 for plain memory; release() takes a value above 0 as the sign that data belongs to
    // the pool.
    int fd = 0;
    int offset = 0;
  };
  // Returns void because ASSERT_NE needs that. A failed pool allocation leaves this function but
  // not the test that called it.
  void allocate(Buffer& buffer, int bytes, bool fromPool) {
    if (fromPool) {
      void* handle = nullptr;
      buffer.data = pool.malloc(bytes, buffer.fd, &handle, buffer.offset);
      ASSERT_NE(buffer.data, nullptr);
    } else {
      buffer.plain.assign(static_cast<size_t>(bytes), 0);
      // Taken after assign, which may move the vector's storage.
      buffer.data = buffer.plain.data();
    }
  }
  void release(Buffer& buffer) {
    if (buffer.fd > 0) pool.free(buffer.data);
    // Resetting frees the plain vector and sets fd back to 0, so releasing the same buffer twice
    // does not free pool memory twice.
    buffer = Buffer();
  }

  // Lives as long as the fixture object, so it is still there when TearDown counts the outstanding
  // buffers.
  hux::MemAlloctor pool{xamo_test::testPoolHandle(), "xdnn", "tflite"};
};

// The model's uint8 codes as the real numbers they stand for.
std::vector<float> dequantised(const std::vector<uint8_t>& codes, float scale, int zeroPoint) {
  std::vector<float> real;
  // With scale 0.1 and zero point 50, code 60 becomes 0.1 * (60 - 50) = 1.0 and code 40 becomes
  // -1.0.
  for (uint8_t q : codes) real.push_back(scale * (static_cast<int>(q) - zeroPoint));
  return real;
}

std::vector<float> asFloats(const std::vector<uint8_t>& bytes) {
  // The division drops up to three trailing bytes that do not fill a float. Copying with memcpy
  // avoids reading floats through a byte pointer, which would break the aliasing rules.
  std::vector<float> values(bytes.size() / 4);
  memcpy(values.data(), bytes.data(), values.size() * 4);
  return values;
}

}  // namespace

// Tolerances against the numpy reference: float32 within 1e-4 absolute plus
// 1e-4 relative (the engine sums in float32, the reference in float64);
// uint8 within one quantisation step (ties of the rounding may fall either
// way).
TEST_F(Tflite, RunsLikeTheNumpyReference) {
  // hostType is the element type of the caller's buffers, which can differ from the model's own
  // type. Together with the model it decides how the input is prepared and how the result is
  // compared.
  struct Case {
    const char* what;
    const char* model;
    int inferType;
    hux::XDNNLoadType load;
    bool poolBuffers;
    int hostType;
  };
  const Case cases[] = {
      {"float32, path, plain buffers", "float_net", 1, hux::XDNN_LOAD_FROM_PATH, false, XDNN_TYPE_FLOAT32},
      {"float32, memory, pool buffers", "float_net", 12, hux::XDNN_LOAD_FROM_MEMORY, true, XDNN_TYPE_FLOAT32},
      {"uint8, path, plain buffers", "uint8_net", 3, hux::XDNN_LOAD_FROM_PATH, false, XDNN_TYPE_UINT8},
      {"uint8, memory, pool buffers", "uint8_net", 3, hux::XDNN_LOAD_FROM_MEMORY, true, XDNN_TYPE_UINT8},
      {"uint8 model, float32 host tensors", "uint8_net", 1, hux::XDNN_LOAD_FROM_MEMORY, true, XDNN_TYPE_FLOAT32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Tells the model's type, not the host's: the last case is quantised although its buffers hold
    // float32. This gives three ways of comparing: float32 model, uint8 codes, and uint8 model
    // with float32 buffers.
    const bool quantised = std::string(c.model) == "uint8_net";
    std::vector<uint8_t> input = modelData(c.model, 0, "in");
    std::vector<uint8_t> reference = modelData(c.model, 0, "ref");
    XDNNHelper helper(c.inferType);
    ASSERT_EQ(helper.init(paramFor(c.model, c.inferType), &pool, c.load), 0);

    XDNNBuff in, out;
    ASSERT_EQ(helper.getBuff(in, hux::XDNN_BUFF_INPUT, 0, "in"), 0);
    ASSERT_EQ(helper.getBuff(out, hux::XDNN_BUFF_OUTPUT, 0, "out"), 0);
    EXPECT_EQ(std::vector<int>(in.shape_nhwc, in.shape_nhwc + 4), (std::vector<int>{1, 8, 10, 2}));
    EXPECT_EQ(std::vector<int>(out.shape_nhwc, out.shape_nhwc + 4), (std::vector<int>{1, 5, 4, 6}));
    EXPECT_EQ(in.type, c.hostType);
    // The model's own quantisation, as the session tensors report it.
    EXPECT_FLOAT_EQ(in.scale, quantised ? 0.00392f : 1.0f);
    EXPECT_EQ(in.zeroPoint, 0);
    EXPECT_FLOAT_EQ(out.scale, quantised ? 0.1f : 1.0f);
    EXPECT_EQ(out.zeroPoint, quantised ? 50 : 0);

    // The input has 1 * 8 * 10 * 2 = 160 elements and the output 1 * 5 * 4 * 6 = 120, so the
    // buffers take 160 and 120 bytes for uint8, or 640 and 480 for float32.
    const int elementBytes = c.hostType == XDNN_TYPE_UINT8 ? 1 : 4;
    Buffer inBuffer, outBuffer;
    allocate(inBuffer, 8 * 10 * 2 * elementBytes, c.poolBuffers);
    allocate(outBuffer, 5 * 4 * 6 * elementBytes, c.poolBuffers);
    if (quantised && c.hostType == XDNN_TYPE_FLOAT32) {
      // The input file holds uint8 codes, so they are turned into real numbers first. With the
      // input's scale 0.00392 and zero point 0, code 255 is handed over as about 0.9996.
      std::vector<float> real = dequantised(input, in.scale, in.zeroPoint);
      memcpy(inBuffer.data, real.data(), real.size() * 4);
    } else {
      ASSERT_EQ(input.size(), static_cast<size_t>(8 * 10 * 2 * elementBytes));
      memcpy(inBuffer.data, input.data(), input.size());
    }
    // Starting from what getBuff returned keeps the shape, type and quantisation; just the memory
    // fields are replaced by the caller's.
    XDNNBuff inBind = in, outBind = out;
    inBind.data = inBuffer.data;
    inBind.fd = inBuffer.fd;
    inBind.offset = inBuffer.offset;
    inBind.size = 8 * 10 * 2 * elementBytes;
    outBind.data = outBuffer.data;
    outBind.fd = outBuffer.fd;
    outBind.offset = outBuffer.offset;
    outBind.size = 5 * 4 * 6 * elementBytes;
    ASSERT_EQ(helper.setBuff(inBind, hux::XDNN_BUFF_INPUT, 0, "in"), 0);
    ASSERT_EQ(helper.setBuff(outBind, hux::XDNN_BUFF_OUTPUT, 0, "out"), 0);

    // Twice: the second run goes over buffers the runtime already holds.
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run);
      // The fill wipes the first run's result, so a second run that writes nothing cannot pass on
      // old values.
      memset(outBuffer.data, 0xEE, static_cast<size_t>(outBind.size));
      ASSERT_EQ(helper.run(), 0);
      if (!quantised) {
        std::vector<float> expected = asFloats(reference);
        const auto* got = static_cast<const float*>(outBuffer.data);
        for (size_t i = 0; i < expected.size(); ++i) {
          ASSERT_NEAR(got[i], expected[i], 1e-4 + 1e-4 * std::fabs(expected[i])) << "element " << i;
        }
      } else if (c.hostType == XDNN_TYPE_UINT8) {
        const auto* got = static_cast<const uint8_t*>(outBuffer.data);
        for (size_t i = 0; i < reference.size(); ++i) {
          // Both operands are promoted to int before the subtraction, so a result one code below
          // the reference gives -1 and not 255.
          ASSERT_LE(std::abs(got[i] - reference[i]), 1) << "element " << i;
        }
      } else {
        std::vector<float> expected = dequantised(reference, out.scale, out.zeroPoint);
        const auto* got = static_cast<const float*>(outBuffer.data);
        for (size_t i = 0; i < expected.size(); ++i) {
          // One quantisation step is out.scale, here 0.1. The factor 1.001 widens the limit to
          // 0.1001, so that float rounding in the two products does not fail a result exactly one
          // step away.
          ASSERT_NEAR(got[i], expected[i], out.scale * 1.001f) << "element " << i;
        }
      }
    }
    // The helper is shut down while the buffers bound to it still exist; they are released after
    // that.
    EXPECT_EQ(helper.deinit(), 0);
    release(inBuffer);
    release(outBuffer);
  }
}

// Below the helper: names, indices, shapes, types, strides and
// quantisation of a model's tensors come from the model (here mapped from
// its path).
TEST_F(Tflite, SessionTensorsDescribeTheModel) {
  xdnn_net_t net = XDNN_ENTRY(xdnnNetCreate)();
  ASSERT_EQ(XDNN_ENTRY(xdnnNetSetInferenceType)(net, 1), 0);
  // Set ahead of the load, because it decides how the load reads the file.
  ASSERT_EQ(XDNN_ENTRY(xdnnNetSetMmapModelFromPath)(net, true, 100), 0);
  ASSERT_EQ(XDNN_ENTRY(xdnnNetLoadModelFromPath)(net, modelPath("uint8_net").c_str()), 0);
  EXPECT_STREQ(XDNN_ENTRY(xdnnNetGetInfoString)(net), "TFLite subgraph 0: inputs in, outputs out");
  xdnn_session_t session = XDNN_ENTRY(xdnnNetCreateSession)(net, "s");
  ASSERT_NE(session, nullptr);
  int64_t inputs = 0, outputs = 0;
  XDNN_ENTRY(xdnnSessionGetNumInputs)(session, &inputs);
  XDNN_ENTRY(xdnnSessionGetNumOutputs)(session, &outputs);
  EXPECT_EQ(inputs, 1);
  EXPECT_EQ(outputs, 1);
  xdnn_tensor_t in = XDNN_ENTRY(xdnnSessionGetInputTensor)(session, "in");
  xdnn_tensor_t out = XDNN_ENTRY(xdnnSessionGetOutputTensor)(session, "out");
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  // Lookup by name and by index must give the same handle, not two objects for one tensor. The
  // lookups after these must give null: an index past the last input, and names that exist in the
  // model but not on the side asked for.
  EXPECT_EQ(XDNN_ENTRY(xdnnSessionGetInputTensorByIndex)(session, 0), in);
  EXPECT_EQ(XDNN_ENTRY(xdnnSessionGetOutputTensorByIndex)(session, 0), out);
  EXPECT_EQ(XDNN_ENTRY(xdnnSessionGetInputTensorByIndex)(session, 1), nullptr);
  EXPECT_EQ(XDNN_ENTRY(xdnnSessionGetInputTensor)(session, "out"), nullptr);
  EXPECT_EQ(XDNN_ENTRY(xdnnSessionGetOutputTensor)(session, "c1"), nullptr);  // inner tensor

  EXPECT_EQ(XDNN_ENTRY(xdnnTensorGetBatch)(out), 1);
  EXPECT_EQ(XDNN_ENTRY(xdnnTensorGetHeight)(out), 5);
  EXPECT_EQ(XDNN_ENTRY(xdnnTensorGetWidth)(out), 4);
  EXPECT_EQ(XDNN_ENTRY(xdnnTensorGetChannel)(out), 6);
  // The type stays the model's uint8 although the net was set to inference type 1, which goes with
  // float32 host buffers in the helper tests.
  EXPECT_EQ(XDNN_ENTRY(xdnnTensorGetType)(out), XDNN_TYPE_UINT8);
  EXPECT_EQ(XDNN_ENTRY(xdnnTensorGetFormat)(out), XDNN_FORMAT_NHWC);
  EXPECT_EQ(XDNN_ENTRY(xdnnTensorGetSizeInBytes)(out), 120);
  // Each stride is the product of the dimensions to its right: 5 * 4 * 6 = 120 for a batch, 4 * 6
  // = 24 for a row, 6 for a pixel and 1 for a channel. With one byte an element, byte and element
  // strides are equal here.
  EXPECT_EQ(XDNN_ENTRY(xdnnTensorGetBatchStride)(out), 120);
  EXPECT_EQ(XDNN_ENTRY(xdnnTensorGetHeightStride)(out), 24);
  EXPECT_EQ(XDNN_ENTRY(xdnnTensorGetWidthStride)(out), 6);
  EXPECT_EQ(XDNN_ENTRY(xdnnTensorGetChannelStride)(out), 1);
  float scale = 0;
  // Starts at a value that differs from the expected 50, so a call that answers 0 without writing
  // the result is noticed.
  int zeroPoint = -1;
  ASSERT_EQ(XDNN_ENTRY(xdnnTensorGetScale)(in, &scale), 0);
  ASSERT_EQ(XDNN_ENTRY(xdnnTensorGetZeroPoint)(out, &zeroPoint), 0);
  EXPECT_FLOAT_EQ(scale, 0.00392f);
  EXPECT_EQ(zeroPoint, 50);
  // The session is not destroyed separately. TearDown expects nothing alive, so destroying the net
  // has to take its session and session tensors along.
  EXPECT_EQ(XDNN_ENTRY(xdnnNetDestroy)(net), 0);
}

// Tensors of rank 1 to 3 fill NHWC from the right: [1, 24] is 1x1x1x24,
// [6, 2, 2] is 1x6x2x2; they run like any other.
TEST_F(Tflite, LowerRanksAlignToTheRightOfNhwc) {
  std::vector<float> input = asFloats(modelData("ranks", 0, "in"));
  std::vector<float> expected = asFloats(modelData("ranks", 0, "ref"));
  xdnn_net_t net = XDNN_ENTRY(xdnnNetCreate)();
  ASSERT_EQ(XDNN_ENTRY(xdnnNetSetInferenceType)(net, 2), 0);
  ASSERT_EQ(XDNN_ENTRY(xdnnNetLoadModelFromPath)(net, modelPath("ranks").c_str()), 0);
  xdnn_session_t session = XDNN_ENTRY(xdnnNetCreateSession)(net, "s");
  ASSERT_NE(session, nullptr);
  // The order matters: out2 then out3 matches the rows of shapes and the order in which the
  // reference file holds the two results.
  xdnn_tensor_t outs[2] = {XDNN_ENTRY(xdnnSessionGetOutputTensor)(session, "out2"),
                           XDNN_ENTRY(xdnnSessionGetOutputTensor)(session, "out3")};
  const int shapes[2][4] = {{1, 1, 1, 24}, {1, 6, 2, 2}};
  xdnn_tensor_t hostIn = XDNN_ENTRY(xdnnTensorCreate)(1, 2, 3, 4, XDNN_FORMAT_NHWC, XDNN_TYPE_FLOAT32, false);
  // 1 * 2 * 3 * 4 = 24 floats, 96 bytes; both outputs have the same element count.
  ASSERT_EQ(XDNN_ENTRY(xdnnTensorSetHostBuffer)(hostIn, input.data(), 96), 0);
  ASSERT_EQ(XDNN_ENTRY(xdnnTensorUpload)(XDNN_ENTRY(xdnnSessionGetInputTensor)(session, "in"), hostIn), 0);
  ASSERT_EQ(XDNN_ENTRY(xdnnSessionRun)(session), 0);
  std::vector<float> results(48);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    ASSERT_NE(outs[k], nullptr);
    const int* s = shapes[k];
    EXPECT_EQ(XDNN_ENTRY(xdnnTensorGetBatch)(outs[k]), s[0]);
    EXPECT_EQ(XDNN_ENTRY(xdnnTensorGetHeight)(outs[k]), s[1]);
    EXPECT_EQ(XDNN_ENTRY(xdnnTensorGetWidth)(outs[k]), s[2]);
    EXPECT_EQ(XDNN_ENTRY(xdnnTensorGetChannel)(outs[k]), s[3]);
    xdnn_tensor_t host = XDNN_ENTRY(xdnnTensorCreate)(s[0], s[1], s[2], s[3], XDNN_FORMAT_NHWC, XDNN_TYPE_FLOAT32, false);
    // Output k lands at float 24 * k, so the two downloads fill the 48 floats side by side, ready
    // to be compared with the reference in one go.
    ASSERT_EQ(XDNN_ENTRY(xdnnTensorSetHostBuffer)(host, results.data() + 24 * k, 96), 0);
    ASSERT_EQ(XDNN_ENTRY(xdnnTensorDownload)(outs[k], host), 0);
    XDNN_ENTRY(xdnnTensorDestroy)(host);
  }
  // An exact comparison, with no tolerance; it also fails if the reference does not hold exactly
  // 48 values.
  EXPECT_EQ(results, expected);
  XDNN_ENTRY(xdnnTensorDestroy)(hostIn);
  EXPECT_EQ(XDNN_ENTRY(xdnnNetDestroy)(net), 0);
}

// An output host tensor that the backend can write in place gets the result
// during the run; one it cannot (misaligned) only at its download, by copy.
TEST_F(Tflite, OutputsAreWrittenInPlaceWhereTheBufferAllows) {
  std::vector<uint8_t> input = modelData("uint8_net", 0, "in");
  std::vector<uint8_t> reference = modelData("uint8_net", 0, "ref");
  for (size_t misalign : {size_t{0}, size_t{1}}) {
    SCOPED_TRACE(misalign);
    xdnn_net_t net = XDNN_ENTRY(xdnnNetCreate)();
    ASSERT_EQ(XDNN_ENTRY(xdnnNetSetInferenceType)(net, 3), 0);
    ASSERT_EQ(XDNN_ENTRY(xdnnNetLoadModelFromPath)(net, modelPath("uint8_net").c_str()), 0);
    xdnn_session_t session = XDNN_ENTRY(xdnnNetCreateSession)(net, "s");
    ASSERT_NE(session, nullptr);
    xdnn_tensor_t in = XDNN_ENTRY(xdnnSessionGetInputTensorByIndex)(session, 0);
    xdnn_tensor_t out = XDNN_ENTRY(xdnnSessionGetOutputTensorByIndex)(session, 0);
    xdnn_tensor_t hostIn = XDNN_ENTRY(xdnnTensorCreate)(1, 8, 10, 2, XDNN_FORMAT_NHWC, XDNN_TYPE_UINT8, false);
    xdnn_tensor_t hostOut = XDNN_ENTRY(xdnnTensorCreate)(1, 5, 4, 6, XDNN_FORMAT_NHWC, XDNN_TYPE_UINT8, false);
    // The 64-byte alignment makes offset 0 aligned and offset 1 certainly misaligned. 256 bytes
    // leave room for the 160 input or 120 output bytes after the shift.
    alignas(64) static uint8_t inMemory[256], outMemory[256];
    memcpy(inMemory + misalign, input.data(), input.size());
    ASSERT_EQ(XDNN_ENTRY(xdnnTensorSetHostBuffer)(hostIn, inMemory + misalign, 160), 0);
    ASSERT_EQ(XDNN_ENTRY(xdnnTensorSetHostBuffer)(hostOut, outMemory + misalign, 120), 0);
    uint8_t* result = outMemory + misalign;

    ASSERT_EQ(XDNN_ENTRY(xdnnTensorUpload)(in, hostIn), 0);
    ASSERT_EQ(XDNN_ENTRY(xdnnSessionRun)(session), 0);
    // This is where the runtime first sees hostOut, so the first run could not write into it. The
    // in-place write is therefore looked for in the second run.
    ASSERT_EQ(XDNN_ENTRY(xdnnTensorDownload)(out, hostOut), 0);
    std::vector<uint8_t> first(result, result + 120);
    // A zero input: the result differs, and shows where it was written.
    memset(inMemory + misalign, 0, 160);
    memset(result, 0xEE, 120);
    ASSERT_EQ(XDNN_ENTRY(xdnnTensorUpload)(in, hostIn), 0);
    ASSERT_EQ(XDNN_ENTRY(xdnnSessionRun)(session), 0);
    // Taken between the run and the download: the one moment at which a result written in place
    // can be told from a result copied later.
    std::vector<uint8_t> beforeDownload(result, result + 120);
    ASSERT_EQ(XDNN_ENTRY(xdnnTensorDownload)(out, hostOut), 0);
    std::vector<uint8_t> second(result, result + 120);

    for (size_t i = 0; i < reference.size(); ++i) ASSERT_LE(std::abs(first[i] - reference[i]), 1) << i;
    // Shows that the second run worked on the new zero input and did not just repeat the first
    // result.
    EXPECT_NE(second, first);
    if (misalign == 0) {
      EXPECT_EQ(beforeDownload, second);
    } else {
      // The fill is untouched after the run, so the bytes in second came from the download's copy.
      EXPECT_EQ(beforeDownload, std::vector<uint8_t>(120, 0xEE));
    }
    XDNN_ENTRY(xdnnTensorDestroy)(hostIn);
    XDNN_ENTRY(xdnnTensorDestroy)(hostOut);
    EXPECT_EQ(XDNN_ENTRY(xdnnNetDestroy)(net), 0);
  }
}

// The model index picks the subgraph a TFLite file's session runs; an index
// beyond the file fails the load.
TEST_F(Tflite, ModelIndexPicksTheSubgraph) {
  std::vector<uint8_t> input = modelData("two_subgraphs", 1, "in");
  std::vector<uint8_t> reference = modelData("two_subgraphs", 1, "ref");
  xdnn_net_t net = XDNN_ENTRY(xdnnNetCreate)();
  ASSERT_EQ(XDNN_ENTRY(xdnnNetSetInferenceType)(net, 1), 0);
  // Has to come before the load, which picks the subgraph by this index.
  ASSERT_EQ(XDNN_ENTRY(xdnnNetSetModelIndex)(net, 1), 0);
  ASSERT_EQ(XDNN_ENTRY(xdnnNetLoadModelFromPath)(net, modelPath("two_subgraphs").c_str()), 0);
  xdnn_session_t session = XDNN_ENTRY(xdnnNetCreateSession)(net, "s");
  ASSERT_NE(session, nullptr);
  // The name "a" is not an input of subgraph 1, so finding it would mean that another subgraph was
  // loaded.
  EXPECT_EQ(XDNN_ENTRY(xdnnSessionGetInputTensor)(session, "a"), nullptr);
  xdnn_tensor_t b = XDNN_ENTRY(xdnnSessionGetInputTensor)(session, "b");
  xdnn_tensor_t b2 = XDNN_ENTRY(xdnnSessionGetInputTensorByIndex)(session, 1);
  xdnn_tensor_t bOut = XDNN_ENTRY(xdnnSessionGetOutputTensor)(session, "b_out");
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b2, nullptr);
  ASSERT_NE(bOut, nullptr);
  EXPECT_EQ(XDNN_ENTRY(xdnnTensorGetChannel)(bOut), 2);

  // Both inputs are 90 floats, one after the other in the input file; the
  // reference holds b_out (60 floats) then sum.
  xdnn_tensor_t hostB = XDNN_ENTRY(xdnnTensorCreate)(1, 6, 5, 3, XDNN_FORMAT_NHWC, XDNN_TYPE_FLOAT32, false);
  xdnn_tensor_t hostB2 = XDNN_ENTRY(xdnnTensorCreate)(1, 6, 5, 3, XDNN_FORMAT_NHWC, XDNN_TYPE_FLOAT32, false);
  xdnn_tensor_t hostOut = XDNN_ENTRY(xdnnTensorCreate)(1, 6, 5, 2, XDNN_FORMAT_NHWC, XDNN_TYPE_FLOAT32, false);
  std::vector<float> values = asFloats(input);
  std::vector<float> expected = asFloats(reference);
  std::vector<float> result(60);
  ASSERT_EQ(XDNN_ENTRY(xdnnTensorSetHostBuffer)(hostB, values.data(), 360), 0);
  // The second input starts after the 90 floats of the first (6 * 5 * 3), each taking 360 bytes.
  // The output has 6 * 5 * 2 = 60 floats, 240 bytes.
  ASSERT_EQ(XDNN_ENTRY(xdnnTensorSetHostBuffer)(hostB2, values.data() + 90, 360), 0);
  ASSERT_EQ(XDNN_ENTRY(xdnnTensorSetHostBuffer)(hostOut, result.data(), 240), 0);
  ASSERT_EQ(XDNN_ENTRY(xdnnTensorUpload)(b, hostB), 0);
  ASSERT_EQ(XDNN_ENTRY(xdnnTensorUpload)(b2, hostB2), 0);
  ASSERT_EQ(XDNN_ENTRY(xdnnSessionRun)(session), 0);
  ASSERT_EQ(XDNN_ENTRY(xdnnTensorDownload)(bOut, hostOut), 0);
  // Bounded by result, not expected, since the reference goes on with the values of sum, which
  // this test does not download.
  for (size_t i = 0; i < result.size(); ++i) ASSERT_NEAR(result[i], expected[i], 1e-4 + 1e-4 * std::fabs(expected[i]));
  XDNN_ENTRY(xdnnTensorDestroy)(hostB);
  XDNN_ENTRY(xdnnTensorDestroy)(hostB2);
  XDNN_ENTRY(xdnnTensorDestroy)(hostOut);
  // Another index now names a subgraph this net did not load.
  ASSERT_EQ(XDNN_ENTRY(xdnnNetSetModelIndex)(net, 0), 0);
  // Setting the index does not load anything by itself: session creation fails, and the info
  // string then gives the reason.
  EXPECT_EQ(XDNN_ENTRY(xdnnNetCreateSession)(net, "t"), nullptr);
  EXPECT_STREQ(XDNN_ENTRY(xdnnNetGetInfoString)(net), "no graph 0");

  ASSERT_EQ(XDNN_ENTRY(xdnnNetSetModelIndex)(net, 2), 0);
  // Capturing starts right before the load, so the count of one covers that call's output alone.
  testing::internal::CaptureStderr();
  EXPECT_EQ(XDNN_ENTRY(xdnnNetLoadModelFromPath)(net, modelPath("two_subgraphs").c_str()), XDNN_ERR_BAD_MODEL);
  std::string line;
  EXPECT_EQ(runtimeLines(testing::internal::GetCapturedStderr(), &line), 1);
  EXPECT_NE(line.find("no subgraph 2"), std::string::npos) << line;
  EXPECT_EQ(XDNN_ENTRY(xdnnNetDestroy)(net), 0);
}

// A type whose backend is missing fails session creation (the helper's
// init answers 2) with one line naming the backend; nothing runs elsewhere.
TEST_F(Tflite, MissingBackendFailsSessionCreation) {
  struct Case {
    int inferType;
    const char* backend;
  };
  // Each type is paired with the backend name its message must contain, so the search is for
  // "backend GpuAcc" and "backend none".
  for (const Case& c : {Case{5, "GpuAcc"}, Case{7, "none"}}) {
    SCOPED_TRACE(c.inferType);
    XDNNHelper helper(c.inferType);
    testing::internal::CaptureStderr();
    EXPECT_EQ(helper.init(paramFor("float_net", c.inferType)), 2);
    std::string line;
    EXPECT_EQ(runtimeLines(testing::internal::GetCapturedStderr(), &line), 1);
    EXPECT_NE(line.find(std::string("backend ") + c.backend), std::string::npos) << line;
    // Deinit must answer 0 even after a failed init.
    EXPECT_EQ(helper.deinit(), 0);
  }
}

// Broken models and names that are not in the model: the runtime's code (or
// the helper's 2 for a tensor it cannot find), one line of each, nothing left.
TEST_F(Tflite, FailuresReportOnceAndLeaveNothing) {
  std::vector<uint8_t> good = generatedFile(modelPath("float_net"));
  std::vector<uint8_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  std::vector<uint8_t> corrupted = good;
  // Flips bits in bytes 40, 137, 234 and so on. The first 40 bytes stay intact, among them the
  // identifier at bytes 4 to 7, so the file still looks like TFLite and fails on its content.
  for (size_t i = 40; i < corrupted.size(); i += 97) corrupted[i] ^= 0x5A;
  const std::string truncatedPath = xamo_test::writeBytes("truncated.tflite", truncated);
  const std::string corruptedPath = xamo_test::writeBytes("corrupted.tflite", corrupted);
  const std::string identifierOnly = xamo_test::writeBytes("identifier_only.tflite", {0, 0, 0, 0, 'T', 'F', 'L', '3'});

  // code is what init must return, runtimeLines the number of lines the runtime may write on
  // stderr, and libraryLine a text that must appear in an error line of the captured log.
  struct Case {
    const char* what;
    std::string path;
    hux::XDNNLoadType load;
    const char* input;
    const char* output;
    int code;
    int runtimeLines;
    const char* libraryLine;
  };
  // The rows fall into three groups: damaged files give XDNN_ERR_BAD_MODEL, intact models with
  // something unsupported give XDNN_ERR_UNSUPPORTED, and a good model with a wrong tensor name
  // loads but fails with 2 at the tensor lookup.
  const Case cases[] = {
      {"truncated, from path", truncatedPath, hux::XDNN_LOAD_FROM_PATH, "in", "out", XDNN_ERR_BAD_MODEL, 1,
       "xdnnNetLoadModelFromPath failed!"},
      {"truncated, from memory", truncatedPath, hux::XDNN_LOAD_FROM_MEMORY, "in", "out", XDNN_ERR_BAD_MODEL, 1,
       "xdnnNetLoadModelFromMemory failed!"},
      {"corrupted", corruptedPath, hux::XDNN_LOAD_FROM_PATH, "in", "out", XDNN_ERR_BAD_MODEL, 1,
       "xdnnNetLoadModelFromPath failed!"},
      {"identifier only", identifierOnly, hux::XDNN_LOAD_FROM_MEMORY, "in", "out", XDNN_ERR_BAD_MODEL, 1,
       "xdnnNetLoadModelFromMemory failed!"},
      {"custom operation", modelPath("custom_op"), hux::XDNN_LOAD_FROM_PATH, "in", "out", XDNN_ERR_UNSUPPORTED, 1,
       "xdnnNetLoadModelFromPath failed!"},
      {"rank 5", modelPath("rank_five"), hux::XDNN_LOAD_FROM_PATH, "in", "out", XDNN_ERR_UNSUPPORTED, 1,
       "xdnnNetLoadModelFromPath failed!"},
      {"dimension above 65535", modelPath("wide_dimension"), hux::XDNN_LOAD_FROM_MEMORY, "in", "out",
       XDNN_ERR_UNSUPPORTED, 1, "xdnnNetLoadModelFromMemory failed!"},
      {"unknown input name", modelPath("float_net"), hux::XDNN_LOAD_FROM_MEMORY, "luma", "out", 2, 1,
       "xdnnSessionGetTensor failed! isInputTensor 1 name.empty 0 name luma idx 0"},
      {"unknown output name", modelPath("float_net"), hux::XDNN_LOAD_FROM_PATH, "in", "c1", 2, 1,
       "xdnnSessionGetTensor failed! isInputTensor 0 name.empty 0 name c1 idx 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // float_net merely supplies the defaults; the path and both node lists are replaced by the
    // case's own.
    XDNNInitParam param = paramFor("float_net", 1);
    param.modelPath = c.path;
    param.iNodeCfgs = {xamo_test::nodeCfg(c.input)};
    param.oNodeCfgs = {xamo_test::nodeCfg(c.output)};
    XDNNHelper helper(1);
    xamo_test::LogCapture log;
    testing::internal::CaptureStderr();
    EXPECT_EQ(helper.init(param, &pool, c.load), c.code);
    EXPECT_EQ(runtimeLines(testing::internal::GetCapturedStderr()), c.runtimeLines);
    bool found = false;
    for (const xamo_test::LogLine& line : log.lines()) {
      // One matching error line is enough; further log lines are allowed, unlike on stderr, where
      // the count must be exact.
      found |= line.prio == hux::HUX_PRIO_ERROR && line.text.find(c.libraryLine) != std::string::npos;
    }
    EXPECT_TRUE(found) << c.libraryLine;
    EXPECT_EQ(helper.deinit(), 0);
    // Checked in each round as well as in TearDown, so that a leftover is reported under the case
    // that caused it.
    EXPECT_TRUE(RuntimeHooks::get().nothingAlive());
    EXPECT_EQ(xamo_test::PoolHooks::get().outstandingBuffers(), 0);
  }
}

// A runtime built without either back end still recognises TFLite files and
// refuses them with one line that says why.
TEST(TfliteUnavailable, ModelsAreRefusedWithOneLine) {
  // The reverse of the fixture's skip, which is why this is a plain TEST: the Tflite fixture would
  // skip in the very builds this one needs.
  if (XDNN_HOST_WITH_ARMNN || XDNN_HOST_WITH_XNNPACK) GTEST_SKIP() << "runtime built with a TFLite back end";
  XDNNInitParam param = xamo_test::initParam(modelPath("float_net"), 1);
  XDNNHelper helper(1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(helper.init(param), XDNN_ERR_UNSUPPORTED);
  std::string line;
  EXPECT_EQ(runtimeLines(testing::internal::GetCapturedStderr(), &line), 1);
  EXPECT_NE(line.find("without Arm NN"), std::string::npos) << line;
  EXPECT_EQ(helper.deinit(), 0);
  // Without the fixture there is no TearDown to check this.
  EXPECT_TRUE(RuntimeHooks::get().nothingAlive());
}
