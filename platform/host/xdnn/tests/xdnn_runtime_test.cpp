// SPDX-License-Identifier: Apache-2.0
// The host inference runtime through its C entry points: models loaded and
// run against a plain computation, layouts and element types, buffers
// shared through file descriptors, LoRA sections, and the errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "element_types.h"
#include "xdnn_test_support.h"

using xdnn_test::compileLora;
using xdnn_test::compileModel;
using xdnn_test::SharedBuffer;
using xdnn_test::writeScratch;

namespace {

// Three different sizes, so that code mixing up height, width and channels gives wrong results
// instead of passing by chance.
constexpr int kH = 5, kW = 4, kC = 3;
constexpr int kElements = kH * kW * kC;

// Scale and bias per channel, a 3x3 box filter, a clamp; then the result
// once more as quantised uint8 codes (real = 0.25 * (q - 8)).
const char kPipeline[] =
    "input image 1 5 4 3 float32\n"
    "output result 1 5 4 3 float32\n"
    "output codes 1 5 4 3 uint8 scale=0.25 zero=8\n"
    "op scale_bias image result 2 0.5 1  1 0 -3\n"
    "op box3x3 result result\n"
    "op clamp result result 0 20\n"
    "op copy result codes\n";

// Values run from -4.5 to 17.5 in steps of 1 and look scattered: the first are -4.5, 2.5 and 9.5.
// All are multiples of 0.5, so float holds them exactly.
std::vector<float> testImage() {
  std::vector<float> image(kElements);
  for (int i = 0; i < kElements; ++i) image[i] = static_cast<float>((i * 7) % 23) - 4.5f;
  return image;
}

// The same pipeline computed plainly, each step stored as float as the
// runtime stores it.
std::vector<float> plainPipeline(const std::vector<float>& image, const float scale[kC], const float bias[kC],
                                 float lo, float hi) {
  std::vector<float> scaled(kElements), boxed(kElements);
  // Channels are innermost, so element i belongs to channel i % kC. The sum is formed in double
  // and rounded once on storing: with the base parameters, element 0 is -4.5 * 2 + 1 = -8.
  for (int i = 0; i < kElements; ++i) scaled[i] = static_cast<float>(double(image[i]) * scale[i % kC] + bias[i % kC]);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      for (int c = 0; c < kC; ++c) {
        double sum = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            // Neighbours outside the image repeat the nearest edge pixel, so there are always nine
            // samples. At the corner (0, 0) the corner pixel counts four times, its two direct
            // neighbours twice each and the diagonal one once.
            int yy = std::clamp(y + dy, 0, kH - 1), xx = std::clamp(x + dx, 0, kW - 1);
            sum += scaled[(yy * kW + xx) * kC + c];
          }
        }
        // The sum stays in double and is rounded only here. The output goes to its own vector
        // because the pixels still to come need the unfiltered neighbours.
        boxed[(y * kW + x) * kC + c] = static_cast<float>(sum / 9.0);
      }
    }
  }
  // The clamp comes after the box filter, as in kPipeline; clamping first would change the
  // averages.
  for (float& v : boxed) v = std::min(std::max(v, lo), hi);
  return boxed;
}

// These numbers repeat the parameters in kPipeline's scale_bias and clamp lines. Change them
// together, or every test comparing with this result fails.
std::vector<float> basePipeline(const std::vector<float>& image) {
  const float scale[kC] = {2, 0.5f, 1}, bias[kC] = {1, 0, -3};
  return plainPipeline(image, scale, bias, 0, 20);
}

// The inverse of real = 0.25 * (q - 8): 5.0 becomes 5 / 0.25 + 8 = 28. The pipeline's range of
// 0..20 maps to codes 8..88, so its own results never reach the 0..255 limits.
uint8_t plainCode(float real) { return static_cast<uint8_t>(std::clamp(std::round(real / 0.25 + 8), 0.0, 255.0)); }

// A session of the pipeline with float host tensors bound to plain memory.
class XdnnRuntime : public ::testing::Test {
 protected:
  // The failure settings and the log are reached without a handle, so they outlast a test and are
  // cleared first. The model is only compiled here, not loaded, which lets a test choose an index
  // or load another model before it opens a session.
  void SetUp() override {
    xdnn_host_fail_clear();
    xdnn_host_reset_log();
    mModel = compileModel(kPipeline);
    mNet = xdnnNetCreate();
    ASSERT_NE(mNet, nullptr);
  }

  // Each tensor in mHostTensors must still be alive here, since destroying it has to return
  // XDNN_OK. Sessions are not released one by one; the net's destruction must end them.
  void TearDown() override {
    for (xdnn_tensor_t t : mHostTensors) EXPECT_EQ(xdnnTensorDestroy(t), XDNN_OK);
    if (mNet != nullptr) {
      EXPECT_EQ(xdnnNetDestroy(mNet), XDNN_OK);
    }
    // The counters cover the whole process, so whatever a test creates beyond mNet and
    // mHostTensors it must destroy itself, or these checks fail.
    EXPECT_EQ(xdnn_host_live_nets(), 0);
    EXPECT_EQ(xdnn_host_live_sessions(), 0);
    EXPECT_EQ(xdnn_host_live_tensors(), 0);
    xdnn_host_fail_clear();
  }

  // Uses EXPECT because gtest's ASSERT macros only work in functions returning void. After a
  // failure the caller may therefore get a null session.
  xdnn_session_t openSession(const char* name = "main") {
    EXPECT_EQ(xdnnNetLoadModelFromMemory(mNet, mModel.data(), static_cast<int64_t>(mModel.size()), 0), XDNN_OK);
    xdnn_session_t session = xdnnNetCreateSession(mNet, name);
    EXPECT_NE(session, nullptr);
    return session;
  }

  // Wraps memory the caller owns, which must stay valid while the tensor moves data. The last
  // argument of xdnnTensorCreate is false, so the tensor has no memory until a buffer is bound.
  // Tests that assign to mHostTensors drop what this has added, so the two ways must not be mixed
  // in that order.
  xdnn_tensor_t hostTensor(int type, void* data, int bytes, int format = XDNN_FORMAT_NHWC) {
    xdnn_tensor_t t = xdnnTensorCreate(1, kH, kW, kC, format, type, false);
    EXPECT_NE(t, nullptr);
    EXPECT_EQ(xdnnTensorSetHostBuffer(t, data, bytes), XDNN_OK);
    mHostTensors.push_back(t);
    return t;
  }

  // Upload, run, download both outputs.
  void runOnce(xdnn_session_t session, std::vector<float>& result, std::vector<uint8_t>& codes) {
    std::vector<float> image = testImage();
    // Neither filler can pass as a result: the pipelines compared here clamp at 0 or above, and
    // the codes are then at least 8. A download that writes nothing is therefore noticed.
    result.assign(kElements, -1);
    codes.assign(kElements, 0);
    xdnn_tensor_t in = hostTensor(XDNN_TYPE_FLOAT32, image.data(), kElements * 4);
    xdnn_tensor_t out = hostTensor(XDNN_TYPE_FLOAT32, result.data(), kElements * 4);
    xdnn_tensor_t outCodes = hostTensor(XDNN_TYPE_UINT8, codes.data(), kElements);
    // A failing ASSERT leaves only this helper, not the test that called it; the fillers then make
    // the comparison that follows fail as well.
    ASSERT_EQ(xdnnTensorUpload(xdnnSessionGetInputTensor(session, "image"), in), XDNN_OK);
    ASSERT_EQ(xdnnSessionRun(session), XDNN_OK);
    ASSERT_EQ(xdnnTensorDownload(xdnnSessionGetOutputTensor(session, "result"), out), XDNN_OK);
    // Fetched by index where the other output is fetched by name, so both lookups are exercised.
    // Outputs are numbered in the order of the model text: result is 0, codes is 1.
    ASSERT_EQ(xdnnTensorDownload(xdnnSessionGetOutputTensorByIndex(session, 1), outCodes), XDNN_OK);
  }

  // The compiled kPipeline, kept for the whole test, so that it can be loaded again, written to a
  // file or passed where another format is expected.
  std::vector<uint8_t> mModel;
  xdnn_net_t mNet = nullptr;
  // The caller-side tensors TearDown destroys. Session tensors must not be put here, as
  // xdnnTensorDestroy refuses them.
  std::vector<xdnn_tensor_t> mHostTensors;
};

// Floats may differ by the four units in the last place EXPECT_FLOAT_EQ allows, while codes must
// match exactly. The codes are derived from the expected values, not from `result`, so an error in
// one output cannot hide one in the other.
void expectPipeline(const std::vector<float>& result, const std::vector<uint8_t>& codes,
                    const std::vector<float>& expected) {
  for (int i = 0; i < kElements; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(result[i], expected[i]);
    EXPECT_EQ(codes[i], plainCode(expected[i]));
  }
}

// Runs the same model from memory and from a file and expects the same numbers from both. The
// second net is destroyed in the test, because TearDown knows only mNet.
TEST_F(XdnnRuntime, RunComputesThePipelineFromMemoryAndFromPath) {
  std::vector<float> result;
  std::vector<uint8_t> codes;
  xdnn_session_t session = openSession();
  runOnce(session, result, codes);
  expectPipeline(result, codes, basePipeline(testImage()));

  xdnn_net_t fromPath = xdnnNetCreate();
  const std::string path = writeScratch("pipeline.xdnm", mModel);
  ASSERT_EQ(xdnnNetLoadModelFromPath(fromPath, path.c_str()), XDNN_OK);
  xdnn_session_t other = xdnnNetCreateSession(fromPath, "DEFAULT_SESS_NAME");
  ASSERT_NE(other, nullptr);
  // The vectors can be reused because runOnce refills them before it binds them.
  runOnce(other, result, codes);
  expectPipeline(result, codes, basePipeline(testImage()));
  EXPECT_EQ(xdnnNetDestroy(fromPath), XDNN_OK);
}

TEST_F(XdnnRuntime, SessionsOutliveTheUnloadedModel) {
  xdnn_session_t session = openSession();
  EXPECT_STRNE(xdnnNetGetInfoString(mNet), "None");
  ASSERT_EQ(xdnnNetUnloadModel(mNet), XDNN_OK);
  EXPECT_STREQ(xdnnNetGetInfoString(mNet), "None");
  // With the model gone, a second unload and a new session are refused, while the existing session
  // is still found by name under the same handle.
  EXPECT_EQ(xdnnNetUnloadModel(mNet), XDNN_ERR_BAD_STATE);
  EXPECT_EQ(xdnnNetCreateSession(mNet, "another"), nullptr);
  EXPECT_EQ(xdnnNetGetSession(mNet, "main"), session);

  std::vector<float> result;
  std::vector<uint8_t> codes;
  // The run has to work without the net's model, so a session must keep everything it computes
  // with.
  runOnce(session, result, codes);
  expectPipeline(result, codes, basePipeline(testImage()));
}

TEST_F(XdnnRuntime, SessionTensorsDescribeTheModel) {
  xdnn_session_t session = openSession();
  int64_t inputs = 0, outputs = 0;
  ASSERT_EQ(xdnnSessionGetNumInputs(session, &inputs), XDNN_OK);
  ASSERT_EQ(xdnnSessionGetNumOutputs(session, &outputs), XDNN_OK);
  EXPECT_EQ(inputs, 1);
  EXPECT_EQ(outputs, 2);
  xdnn_tensor_t codes = xdnnSessionGetOutputTensor(session, "codes");
  // Lookup by name and by index must return the same handle, not two tensors describing one
  // output.
  ASSERT_EQ(codes, xdnnSessionGetOutputTensorByIndex(session, 1));
  // Inputs and outputs are searched separately: the name of an output is not found among the
  // inputs. An index past the end or below zero gives null.
  EXPECT_EQ(xdnnSessionGetInputTensor(session, "codes"), nullptr);
  EXPECT_EQ(xdnnSessionGetInputTensorByIndex(session, 1), nullptr);
  EXPECT_EQ(xdnnSessionGetOutputTensorByIndex(session, -1), nullptr);
  EXPECT_EQ(xdnnTensorGetBatch(codes), 1);
  EXPECT_EQ(xdnnTensorGetHeight(codes), kH);
  EXPECT_EQ(xdnnTensorGetWidth(codes), kW);
  EXPECT_EQ(xdnnTensorGetChannel(codes), kC);
  EXPECT_EQ(xdnnTensorGetType(codes), XDNN_TYPE_UINT8);
  EXPECT_EQ(xdnnTensorGetFormat(codes), XDNN_FORMAT_NHWC);
  EXPECT_EQ(xdnnTensorGetSizeInElements(codes), kElements);
  // One byte per uint8 element, so the size in bytes equals the element count of 60.
  EXPECT_EQ(xdnnTensorGetSizeInBytes(codes), kElements);
  EXPECT_EQ(xdnnTensorGetHostBuffer(codes), nullptr);  // the session's memory is its own
  EXPECT_EQ(xdnnTensorGetIonDescriptor(codes), -1);
  float scale = 0;
  int zeroPoint = 0;
  ASSERT_EQ(xdnnTensorGetScale(codes, &scale), XDNN_OK);
  ASSERT_EQ(xdnnTensorGetZeroPoint(codes, &zeroPoint), XDNN_OK);
  EXPECT_EQ(scale, 0.25f);
  EXPECT_EQ(zeroPoint, 8);
  EXPECT_EQ(xdnnTensorGetScale(codes, nullptr), XDNN_ERR_INVALID_ARGUMENT);
  // A session's tensor is not the caller's to destroy or reshape.
  EXPECT_EQ(xdnnTensorDestroy(codes), XDNN_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(xdnnTensorSetShape(codes, 1, 1, 1, 1), XDNN_ERR_INVALID_ARGUMENT);
}

TEST_F(XdnnRuntime, StridesFollowFormatAndPadding) {
  const std::vector<uint8_t> model = compileModel(
      "input planar 1 2 3 5 float32 format=nchw\n"
      "output padded 1 2 3 5 float32_padded format=unspecified\n"
      "op copy planar padded\n");
  // Loads its own model in place of mModel, so openSession is not used here.
  ASSERT_EQ(xdnnNetLoadModelFromMemory(mNet, model.data(), static_cast<int64_t>(model.size()), 0), XDNN_OK);
  xdnn_session_t session = xdnnNetCreateSession(mNet, "s");
  xdnn_tensor_t planar = xdnnSessionGetInputTensorByIndex(session, 0);
  xdnn_tensor_t padded = xdnnSessionGetOutputTensorByIndex(session, 0);
  // Strides count elements, not bytes. Planar 1x2x3x5: a row is 3 wide, a channel plane 2 * 3 = 6,
  // the batch 5 * 6 = 30, at 4 bytes each 120. Padded: a pixel takes 8, a row 3 * 8 = 24, the
  // batch 2 * 24 = 48, or 192 bytes.
  struct Case {
    xdnn_tensor_t tensor;
    int batch, height, width, channel, bytes;
  } cases[] = {
      {planar, 30, 3, 1, 6, 120},
      {padded, 48, 24, 8, 1, 192},  // channels padded from 5 to 8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xdnnTensorGetBatchStride(c.tensor), c.batch);
    EXPECT_EQ(xdnnTensorGetHeightStride(c.tensor), c.height);
    EXPECT_EQ(xdnnTensorGetWidthStride(c.tensor), c.width);
    EXPECT_EQ(xdnnTensorGetChannelStride(c.tensor), c.channel);
    EXPECT_EQ(xdnnTensorGetSizeInBytes(c.tensor), c.bytes);
  }
  EXPECT_EQ(xdnnTensorGetFormat(padded), XDNN_FORMAT_UNSPECIFIED);
  // The element count leaves the padding out: 2 * 3 * 5 = 30, although the memory holds 48.
  EXPECT_EQ(xdnnTensorGetSizeInElements(padded), 30);

  // An NHWC float16 host image goes in, an NCHW int16 host image comes out:
  // every element lands in its place whatever the layouts on either side.
  std::vector<uint16_t> in(30);
  std::vector<int16_t> out(30, -1);
  // The values -10..19 are whole numbers that both float16 and int16 hold exactly, so the
  // comparison below can be exact.
  for (int i = 0; i < 30; ++i) in[i] = xdnn_host::floatToHalf(static_cast<float>(i) - 10.0f);
  xdnn_tensor_t hostIn = xdnnTensorCreate(1, 2, 3, 5, XDNN_FORMAT_NHWC, XDNN_TYPE_FLOAT16, false);
  xdnn_tensor_t hostOut = xdnnTensorCreate(1, 2, 3, 5, XDNN_FORMAT_NCHW, XDNN_TYPE_INT16, false);
  mHostTensors = {hostIn, hostOut};
  ASSERT_EQ(xdnnTensorSetHostBuffer(hostIn, in.data(), 60), XDNN_OK);
  ASSERT_EQ(xdnnTensorSetHostBuffer(hostOut, out.data(), 60), XDNN_OK);
  ASSERT_EQ(xdnnTensorUpload(planar, hostIn), XDNN_OK);
  ASSERT_EQ(xdnnSessionRun(session), XDNN_OK);
  ASSERT_EQ(xdnnTensorDownload(padded, hostOut), XDNN_OK);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      for (int c = 0; c < 5; ++c) {
        // The left index is NCHW, the right side the NHWC position minus 10. For y = 1, x = 2, c =
        // 4, out[(4 * 2 + 1) * 3 + 2] = out[29] must hold (3 + 2) * 5 + 4 - 10 = 19.
        EXPECT_EQ(out[(c * 2 + y) * 3 + x], (y * 3 + x) * 5 + c - 10) << y << " " << x << " " << c;
      }
    }
  }
}

TEST_F(XdnnRuntime, FdBuffersShareMemoryWithTheCallersMapping) {
  xdnn_session_t session = openSession();
  const int bytes = kElements * 4;
  // mmap accepts only page-aligned offsets, so 4160 makes the runtime cope with a start inside a
  // page. The output buffer is exactly offset + bytes = 4400 bytes long, which the refusal below
  // relies on.
  const int offset = 4096 + 64;  // not page aligned
  SharedBuffer input(bytes), output(offset + bytes);
  ASSERT_NE(input.data(), nullptr);
  ASSERT_NE(output.data(), nullptr);
  xdnn_tensor_t in = xdnnTensorCreate(1, kH, kW, kC, XDNN_FORMAT_NHWC, XDNN_TYPE_FLOAT32, false);
  xdnn_tensor_t out = xdnnTensorCreate(1, kH, kW, kC, XDNN_FORMAT_NHWC, XDNN_TYPE_FLOAT32, false);
  mHostTensors = {in, out};
  // Null data: the runtime reads and writes through its own mapping only.
  ASSERT_EQ(xdnnTensorSetHostBufferIon(in, nullptr, bytes, input.fd()), XDNN_OK);
  ASSERT_EQ(xdnnTensorSetOffsetedHostBuffer(out, output.data() + offset, bytes, output.fd(), offset), XDNN_OK);
  EXPECT_EQ(xdnnTensorGetIonDescriptor(in), input.fd());
  // The tensor reports the address the caller passed in, offset included.
  EXPECT_EQ(xdnnTensorGetHostBuffer(out), output.data() + offset);

  // Written after binding, through the caller's mapping.
  std::vector<float> image = testImage();
  memcpy(input.data(), image.data(), bytes);
  ASSERT_EQ(xdnnTensorUpload(xdnnSessionGetInputTensor(session, "image"), in), XDNN_OK);
  ASSERT_EQ(xdnnSessionRun(session), XDNN_OK);
  ASSERT_EQ(xdnnTensorDownload(xdnnSessionGetOutputTensor(session, "result"), out), XDNN_OK);
  std::vector<float> expected = basePipeline(image);
  for (int i = 0; i < kElements; ++i) ASSERT_FLOAT_EQ(output.floats(offset)[i], expected[i]) << i;
  // Relies on the buffer starting out zeroed: a result placed at the start of the memory, or at
  // the page boundary before the offset, shows up here.
  for (int i = 0; i < offset; ++i) ASSERT_EQ(output.data()[i], 0) << "written before the offset at " << i;

  // A range the descriptor does not hold is refused and the binding stays.
  EXPECT_EQ(xdnnTensorSetOffsetedHostBuffer(out, nullptr, bytes, output.fd(), offset + 4), XDNN_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(xdnnTensorSetHostBufferIon(out, nullptr, bytes, 1000), XDNN_ERR_INVALID_ARGUMENT);
  // Both refused calls must leave the earlier descriptor in place, so a failed rebind does not
  // unbind the tensor.
  EXPECT_EQ(xdnnTensorGetIonDescriptor(out), output.fd());
}

TEST_F(XdnnRuntime, IonTensorsCarryADescriptorOfTheirOwn) {
  xdnn_session_t session = openSession();
  // No buffer is bound afterwards: these tensors come with memory and a descriptor, and the image
  // is written through the host pointer they report.
  xdnn_tensor_t in = xdnnTensorCreateIon(1, kH, kW, kC, XDNN_FORMAT_NHWC, XDNN_TYPE_FLOAT32);
  xdnn_tensor_t out = xdnnTensorCreateIon(1, kH, kW, kC, XDNN_FORMAT_NHWC, XDNN_TYPE_FLOAT32);
  ASSERT_NE(in, nullptr);
  mHostTensors = {in, out};
  const int fd = xdnnTensorGetIonDescriptor(out);
  ASSERT_GE(fd, 0);
  std::vector<float> image = testImage();
  memcpy(xdnnTensorGetHostBuffer(in), image.data(), image.size() * 4);
  ASSERT_EQ(xdnnTensorUpload(xdnnSessionGetInputTensor(session, "image"), in), XDNN_OK);
  ASSERT_EQ(xdnnSessionRun(session), XDNN_OK);
  ASSERT_EQ(xdnnTensorDownload(xdnnSessionGetOutputTensor(session, "result"), out), XDNN_OK);
  // A mapping of the descriptor made here sees the result.
  void* view = mmap(nullptr, kElements * 4, PROT_READ, MAP_SHARED, fd, 0);
  // mmap reports failure as MAP_FAILED, not null, so a null check would miss it.
  ASSERT_NE(view, MAP_FAILED);
  std::vector<float> expected = basePipeline(image);
  // EXPECT instead of ASSERT lets the loop finish, so the mapping is always removed below.
  for (int i = 0; i < kElements; ++i) EXPECT_FLOAT_EQ(static_cast<float*>(view)[i], expected[i]) << i;
  munmap(view, kElements * 4);
}

TEST_F(XdnnRuntime, UploadedOutputsReceiveResultsForOneRunOrForever) {
  xdnn_session_t session = openSession();
  std::vector<float> image = testImage(), result(kElements, -1);
  xdnn_tensor_t in = hostTensor(XDNN_TYPE_FLOAT32, image.data(), kElements * 4);
  xdnn_tensor_t out = hostTensor(XDNN_TYPE_FLOAT32, result.data(), kElements * 4);
  xdnn_tensor_t sessionIn = xdnnSessionGetInputTensor(session, "image");
  xdnn_tensor_t sessionOut = xdnnSessionGetOutputTensor(session, "result");
  // Uploading an output hands its buffer to the run, which writes there.
  ASSERT_EQ(xdnnTensorUpload(sessionIn, in), XDNN_OK);
  // Must come before the run: the buffer is handed over here and filled by xdnnSessionRun, with no
  // download afterwards.
  ASSERT_EQ(xdnnTensorUpload(sessionOut, out), XDNN_OK);
  ASSERT_EQ(xdnnSessionRun(session), XDNN_OK);
  EXPECT_FLOAT_EQ(result[5], basePipeline(image)[5]);
  // The hand-over lasts one run...
  std::fill(result.begin(), result.end(), -1.0f);
  ASSERT_EQ(xdnnSessionRun(session), XDNN_OK);
  // The clamp keeps results at 0 or above, so -1 can only be the filler: this run did not write to
  // the caller's buffer.
  EXPECT_EQ(result[5], -1.0f);
  // ...or every run once the net imports buffers forever.
  ASSERT_EQ(xdnnNetSetImportBufferForever(mNet, true), XDNN_OK);
  // The earlier hand-over was used up by its run, so the output is uploaded again under the new
  // setting.
  ASSERT_EQ(xdnnTensorUpload(sessionOut, out), XDNN_OK);
  ASSERT_EQ(xdnnSessionRun(session), XDNN_OK);
  std::fill(result.begin(), result.end(), -1.0f);
  // The buffer was refilled after the previous run, so the value checked next comes from this one,
  // which had no upload of its own. The image was uploaded only once, at the start: the session
  // keeps its input between runs.
  ASSERT_EQ(xdnnSessionRun(session), XDNN_OK);
  EXPECT_FLOAT_EQ(result[5], basePipeline(image)[5]);
}

TEST_F(XdnnRuntime, RegisteredBuffersAreReadAndWrittenByTheRunItself) {
  xdnn_session_t session = openSession();
  const int bytes = kElements * 4;
  SharedBuffer input(bytes), output(bytes);
  xdnn_tensor_t in = xdnnTensorCreate(1, kH, kW, kC, XDNN_FORMAT_NHWC, XDNN_TYPE_FLOAT32, false);
  xdnn_tensor_t out = xdnnTensorCreate(1, kH, kW, kC, XDNN_FORMAT_NHWC, XDNN_TYPE_FLOAT32, false);
  // Created with true, this tensor has its own memory but no descriptor, which is what
  // registration refuses below.
  xdnn_tensor_t plain = xdnnTensorCreate(1, kH, kW, kC, XDNN_FORMAT_NHWC, XDNN_TYPE_FLOAT32, true);
  mHostTensors = {in, out, plain};
  ASSERT_EQ(xdnnTensorSetHostBufferIon(in, input.data(), bytes, input.fd()), XDNN_OK);
  ASSERT_EQ(xdnnTensorSetHostBufferIon(out, output.data(), bytes, output.fd()), XDNN_OK);
  xdnn_tensor_t sessionIn = xdnnSessionGetInputTensor(session, "image");
  xdnn_tensor_t sessionOut = xdnnSessionGetOutputTensor(session, "result");

  EXPECT_EQ(xdnnTensorIonRegister(sessionIn, plain), XDNN_ERR_BAD_STATE);  // no descriptor
  // The first argument has to be a session's tensor and the second a host tensor; here they are
  // the other way round.
  EXPECT_EQ(xdnnTensorIonRegister(in, sessionIn), XDNN_ERR_INVALID_ARGUMENT);
  ASSERT_EQ(xdnnTensorIonRegister(sessionIn, in), XDNN_OK);
  ASSERT_EQ(xdnnTensorIonRegister(sessionOut, out), XDNN_OK);
  // A session tensor holds one registration at a time, and even the same pair is refused until it
  // is deregistered.
  EXPECT_EQ(xdnnTensorIonRegister(sessionOut, out), XDNN_ERR_BAD_STATE);

  // No upload: the run reads what the caller's mapping holds now.
  std::vector<float> image = testImage();
  memcpy(input.data(), image.data(), bytes);
  ASSERT_EQ(xdnnSessionRun(session), XDNN_OK);
  // Neither upload nor download was called, so the value can only have come through the two shared
  // mappings.
  EXPECT_FLOAT_EQ(output.floats()[7], basePipeline(image)[7]);

  ASSERT_EQ(xdnnTensorIonDeregister(sessionIn), XDNN_OK);
  ASSERT_EQ(xdnnTensorIonDeregister(sessionOut), XDNN_OK);
  EXPECT_EQ(xdnnTensorIonDeregister(sessionOut), XDNN_ERR_BAD_STATE);
  // A mark no result can equal, as the clamp's lower bound is 0. It must survive the next run,
  // which shows that deregistering cut the link to this buffer.
  output.floats()[7] = -1;
  ASSERT_EQ(xdnnSessionRun(session), XDNN_OK);
  EXPECT_EQ(output.floats()[7], -1.0f);

  // Destroying a registered host tensor ends the registration with it.
  ASSERT_EQ(xdnnTensorIonRegister(sessionOut, out), XDNN_OK);
  ASSERT_EQ(xdnnTensorDestroy(out), XDNN_OK);
  // `out` was destroyed by the test, so it has to leave the list; TearDown would otherwise destroy
  // it again and fail.
  mHostTensors = {in, plain};
  // The run must succeed without the buffer that went away with `out`, and the deregistration that
  // follows finds nothing left to end.
  EXPECT_EQ(xdnnSessionRun(session), XDNN_OK);
  EXPECT_EQ(xdnnTensorIonDeregister(sessionOut), XDNN_ERR_BAD_STATE);
}

TEST_F(XdnnRuntime, LoraSectionsChangeTheOperationsOfOneSession) {
  xdnn_session_t session = openSession();
  // Cloned before any section is applied, so it holds the model's own parameters and can show
  // later that sections stay with one session.
  xdnn_session_t untouched = xdnnSessionClone(session, "clone");
  ASSERT_NE(untouched, nullptr);
  EXPECT_EQ(xdnnSessionClone(session, "clone"), nullptr);  // names are unique per net

  // The first number names the operation in the order of kPipeline: 0 is scale_bias, 2 the clamp.
  // `set` replaces parameters and `add` adds to them, so 0..20 becomes 0 + 5 = 5 and 20 - 5 = 15.
  const std::vector<uint8_t> lora = compileLora(
      "set 0 1 1 1  0 0 0\n"   // identity scale and bias
      "section\n"
      "add 2 5 -5\n");         // clamp to 5..15
  std::vector<float> result;
  std::vector<uint8_t> codes;
  const std::vector<float> image = testImage();
  const float one[kC] = {1, 1, 1}, zero[kC] = {0, 0, 0};
  const float scale[kC] = {2, 0.5f, 1}, bias[kC] = {1, 0, -3};

  // Each section starts from the model's own parameters, so applying the
  // second one undoes the first, and applying one twice changes nothing.
  for (int time = 0; time < 2; ++time) {
    ASSERT_EQ(xdnnSessionApplySection(session, lora.data(), static_cast<uint32_t>(lora.size()), 0, 0), XDNN_OK);
  }
  runOnce(session, result, codes);
  expectPipeline(result, codes, plainPipeline(image, one, zero, 0, 20));
  ASSERT_EQ(xdnnSessionApplySection(session, lora.data(), static_cast<uint32_t>(lora.size()), 1, 0), XDNN_OK);
  runOnce(session, result, codes);
  // The scale and bias are the model's again, although section 0 had replaced them; only the clamp
  // differs from the base pipeline.
  expectPipeline(result, codes, plainPipeline(image, scale, bias, 5, 15));
  runOnce(untouched, result, codes);
  expectPipeline(result, codes, basePipeline(image));

  // Refused sections leave the parameters as they were.
  const std::vector<uint8_t> misfit = compileLora("set 2 1\n");
  const std::vector<uint8_t> noSuchOp = compileLora("set 9\n");
  const uint32_t size = static_cast<uint32_t>(lora.size());
  // The file has sections 0 and 1, so 2 is a wrong argument. Damaged files, and files that do not
  // fit the model, are answered with XDNN_ERR_BAD_MODEL instead.
  EXPECT_EQ(xdnnSessionApplySection(session, lora.data(), size, 2, 0), XDNN_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(xdnnSessionApplySection(session, lora.data(), size, 0, 1), XDNN_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(xdnnSessionApplySection(session, lora.data(), size - 1, 0, 0), XDNN_ERR_BAD_MODEL);
  EXPECT_EQ(xdnnSessionApplySection(session, misfit.data(), static_cast<uint32_t>(misfit.size()), 0, 0),
            XDNN_ERR_BAD_MODEL);
  EXPECT_EQ(xdnnSessionApplySection(session, noSuchOp.data(), static_cast<uint32_t>(noSuchOp.size()), 0, 0),
            XDNN_ERR_BAD_MODEL);
  // A valid file of the wrong kind: a model where LoRA data is expected.
  EXPECT_EQ(xdnnSessionApplySection(session, mModel.data(), static_cast<uint32_t>(mModel.size()), 0, 0),
            XDNN_ERR_BAD_MODEL);
  // Section 1 must still be in force after all the refusals, so a section has to be checked in
  // full before any parameter changes.
  runOnce(session, result, codes);
  expectPipeline(result, codes, plainPipeline(image, scale, bias, 5, 15));
}

TEST_F(XdnnRuntime, ModelIndexAndMappingSelectHowAFileLoads) {
  const std::vector<uint8_t> twoModels = compileModel(
      "input first 1 1 1 1 float32\noutput a 1 1 1 1 float32\nop copy first a\n"
      "graph\n"
      "input second 1 1 1 2 uint8\noutput b 1 1 1 2 uint8\nop scale_bias second b 3 3 1 2\n");
  const std::string path = writeScratch("two_models.xdnm", twoModels);

  // The index has to be set before the load, which picks the graph by it. It counts from 0, so 1
  // selects the graph with `second` and `b`.
  ASSERT_EQ(xdnnNetSetModelIndex(mNet, 1), XDNN_OK);
  ASSERT_EQ(xdnnNetSetMmapModelFromPath(mNet, true, 100), XDNN_OK);
  ASSERT_EQ(xdnnNetLoadModelFromPath(mNet, path.c_str()), XDNN_OK);
  xdnn_session_t session = xdnnNetCreateSession(mNet, "s");
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(xdnnSessionGetInputTensor(session, "first"), nullptr);
  xdnn_tensor_t second = xdnnSessionGetInputTensor(session, "second");
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(xdnnNetGetInfoString(mNet), "graph 1 of 2: inputs second, outputs b, 1 ops");

  uint8_t in[2] = {10, 100}, out[2] = {0, 0};
  xdnn_tensor_t hostIn = xdnnTensorCreate(1, 1, 1, 2, XDNN_FORMAT_NHWC, XDNN_TYPE_UINT8, false);
  xdnn_tensor_t hostOut = xdnnTensorCreate(1, 1, 1, 2, XDNN_FORMAT_NHWC, XDNN_TYPE_UINT8, false);
  mHostTensors = {hostIn, hostOut};
  ASSERT_EQ(xdnnTensorSetHostBuffer(hostIn, in, 2), XDNN_OK);
  ASSERT_EQ(xdnnTensorSetHostBuffer(hostOut, out, 2), XDNN_OK);
  ASSERT_EQ(xdnnTensorUpload(second, hostIn), XDNN_OK);
  ASSERT_EQ(xdnnSessionRun(session), XDNN_OK);
  ASSERT_EQ(xdnnTensorDownload(xdnnSessionGetOutputTensor(session, "b"), hostOut), XDNN_OK);
  // Channel 0 gives 10 * 3 + 1 = 31 and channel 1 gives 100 * 3 + 2 = 302, which does not fit in a
  // uint8.
  EXPECT_EQ(out[0], 31);
  EXPECT_EQ(out[1], 255);  // 302 saturates

  xdnn_net_t other = xdnnNetCreate();
  // Setting 2 succeeds because no file is known yet; the load finds only graphs 0 and 1 and
  // refuses. A negative index is refused at once, as is a mapping value of 101 where 100 was
  // accepted above.
  ASSERT_EQ(xdnnNetSetModelIndex(other, 2), XDNN_OK);
  EXPECT_EQ(xdnnNetLoadModelFromPath(other, path.c_str()), XDNN_ERR_BAD_MODEL);
  EXPECT_EQ(xdnnNetSetModelIndex(other, -1), XDNN_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(xdnnNetSetMmapModelFromPath(other, true, 101), XDNN_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(xdnnNetDestroy(other), XDNN_OK);
}

TEST_F(XdnnRuntime, MisuseIsAnsweredWithItsCode) {
  xdnn_session_t session = openSession();
  xdnn_tensor_t sessionIn = xdnnSessionGetInputTensor(session, "image");
  std::vector<float> image = testImage();

  xdnn_tensor_t unbound = xdnnTensorCreate(1, kH, kW, kC, XDNN_FORMAT_NHWC, XDNN_TYPE_FLOAT32, false);
  xdnn_tensor_t reshaped = xdnnTensorCreate(1, kH, kW, kC, XDNN_FORMAT_NHWC, XDNN_TYPE_FLOAT32, false);
  // Owns memory for a single float, 4 bytes, which is what the growth test below needs.
  xdnn_tensor_t small = xdnnTensorCreate(1, 1, 1, 1, XDNN_FORMAT_NHWC, XDNN_TYPE_FLOAT32, true);
  mHostTensors = {unbound, reshaped, small};
  EXPECT_EQ(xdnnTensorUpload(sessionIn, unbound), XDNN_ERR_BAD_STATE);
  // One byte less than the 240 the shape needs; a null buffer is refused even with the right size.
  EXPECT_EQ(xdnnTensorSetHostBuffer(reshaped, image.data(), kElements * 4 - 1), XDNN_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(xdnnTensorSetHostBuffer(reshaped, nullptr, kElements * 4), XDNN_ERR_INVALID_ARGUMENT);
  ASSERT_EQ(xdnnTensorSetHostBuffer(reshaped, image.data(), kElements * 4), XDNN_OK);
  ASSERT_EQ(xdnnTensorSetShape(reshaped, 1, kH, kW, kC), XDNN_OK);  // unchanged: strides stay
  EXPECT_EQ(xdnnTensorUpload(sessionIn, reshaped), XDNN_OK);
  // A new shape needs its strides inferred before the tensor moves data.
  ASSERT_EQ(xdnnTensorSetShape(reshaped, 1, kW, kH, kC), XDNN_OK);
  // The getter returns the error code in place of a stride, so callers have to check the value
  // before they compute with it.
  EXPECT_EQ(xdnnTensorGetHeightStride(reshaped), XDNN_ERR_BAD_STATE);
  EXPECT_EQ(xdnnTensorUpload(sessionIn, reshaped), XDNN_ERR_INVALID_ARGUMENT);  // shapes differ
  ASSERT_EQ(xdnnTensorSetShape(reshaped, 1, kH, kW, kC), XDNN_OK);
  // The shape matches again, but the strides dropped by the change do not come back by themselves.
  // The previous upload failed on its shape although the strides were missing too, so shapes are
  // compared first.
  EXPECT_EQ(xdnnTensorUpload(sessionIn, reshaped), XDNN_ERR_BAD_STATE);
  ASSERT_EQ(xdnnTensorInferStride(reshaped), XDNN_OK);
  EXPECT_EQ(xdnnTensorUpload(sessionIn, reshaped), XDNN_OK);
  // A tensor grown past the memory it has is refused, not overrun.
  ASSERT_EQ(xdnnTensorSetShape(small, 1, kH, kW, kC), XDNN_OK);
  // Now 60 elements, or 240 bytes, are described over 4 bytes of memory. Inferring strides
  // succeeds; the refusal comes when data is to be moved, in either direction.
  ASSERT_EQ(xdnnTensorInferStride(small), XDNN_OK);
  EXPECT_EQ(xdnnTensorDownload(sessionIn, small), XDNN_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(xdnnTensorUpload(sessionIn, small), XDNN_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(xdnnTensorUpload(nullptr, reshaped), XDNN_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(xdnnTensorUpload(reshaped, sessionIn), XDNN_ERR_INVALID_ARGUMENT);  // arguments swapped
  EXPECT_EQ(xdnnTensorSetType(small, XDNN_TYPE_FLOAT32_PADDED), XDNN_ERR_UNSUPPORTED);
  EXPECT_EQ(xdnnTensorSetFormat(small, XDNN_FORMAT_UNSPECIFIED), XDNN_ERR_INVALID_ARGUMENT);

  // One bad property per row. 65535 * 65535 floats take about 17 GB, more than an int can count;
  // with all four dimensions at 65535 even 64-bit arithmetic overflows, so the size must be
  // checked before it is multiplied out.
  struct BadCreate {
    const char* what;
    int n, h, w, c, format, type;
  } creates[] = {
      {"zero height", 1, 0, 2, 2, XDNN_FORMAT_NHWC, XDNN_TYPE_FLOAT32},
      {"unspecified format", 1, 2, 2, 2, XDNN_FORMAT_UNSPECIFIED, XDNN_TYPE_FLOAT32},
      {"session-side float layout", 1, 2, 2, 2, XDNN_FORMAT_NHWC, XDNN_TYPE_FLOAT32_PACKED},
      {"unknown type", 1, 2, 2, 2, XDNN_FORMAT_NHWC, 0},
      {"more bytes than an int holds", 1, 65535, 65535, 1, XDNN_FORMAT_NHWC, XDNN_TYPE_FLOAT32},
      {"more bytes than an int64_t holds", 65535, 65535, 65535, 65535, XDNN_FORMAT_NHWC, XDNN_TYPE_FLOAT32},
  };
  // Both ways of creating a tensor must refuse the same rows.
  for (const BadCreate& c : creates) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(xdnnTensorCreate(c.n, c.h, c.w, c.c, c.format, c.type, true), nullptr);
    EXPECT_EQ(xdnnTensorCreateIon(c.n, c.h, c.w, c.c, c.format, c.type), nullptr);
  }

  xdnn_net_t net = xdnnNetCreate();
  // Eight bytes end before the 12-byte file header is complete.
  const std::vector<uint8_t> garbage = {'X', 'D', 'N', 'M', 1, 0, 0, 0};
  EXPECT_EQ(xdnnNetLoadModelFromMemory(net, garbage.data(), 8, 0), XDNN_ERR_BAD_MODEL);
  // The model is valid here; the last argument alone causes the refusal.
  EXPECT_EQ(xdnnNetLoadModelFromMemory(net, mModel.data(), static_cast<int64_t>(mModel.size()), 1),
            XDNN_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(xdnnNetLoadModelFromPath(net, XAMO_TEST_WORK_DIR "/no-such-model.xdnm"), XDNN_ERR_IO);
  EXPECT_EQ(xdnnNetLoadModelFromPath(net, XAMO_TEST_WORK_DIR), XDNN_ERR_IO);
  EXPECT_EQ(xdnnNetCreateSession(net, "s"), nullptr);  // nothing loaded
  EXPECT_EQ(xdnnNetSetInferenceType(net, 13), XDNN_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(xdnnNetSetThreadsNum(net, -1), XDNN_ERR_INVALID_ARGUMENT);
  // The session is alive but belongs to mNet, so a net must release only its own sessions.
  EXPECT_EQ(xdnnNetReleaseSession(net, session), XDNN_ERR_INVALID_ARGUMENT);  // another net's
  EXPECT_EQ(xdnnNetCreateSession(mNet, "main"), nullptr);                    // name taken
  EXPECT_EQ(xdnnNetCreateSession(mNet, ""), nullptr);
  EXPECT_EQ(xdnnNetDestroy(net), XDNN_OK);
  // The same handle again: one that was already destroyed must be answered with a code.
  EXPECT_EQ(xdnnNetDestroy(net), XDNN_ERR_INVALID_ARGUMENT);  // no longer a net
  EXPECT_EQ(xdnnSessionRun(nullptr), XDNN_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(xdnnTensorGetBatch(nullptr), XDNN_ERR_INVALID_ARGUMENT);
}

// The mistakes a caller makes first name their cause on stderr: the model
// file and the OS's reason, the tensor names the session has.
TEST_F(XdnnRuntime, MisuseNamesItsCause) {
  xdnn_session_t session = openSession();
  const std::string missing = XAMO_TEST_WORK_DIR "/no-such-model.xdnm";
  // `call` returns true when the runtime failed in the expected way, and `line` is everything it
  // may print while doing so, newline included.
  struct Case {
    std::function<bool()> call;
    std::string line;
  } cases[] = {
      {[&] { return xdnnNetLoadModelFromPath(mNet, missing.c_str()) == XDNN_ERR_IO; },
       "libxdnn.so: cannot open model " + missing + ": No such file or directory\n"},
      {[&] { return xdnnNetLoadModelFromPath(mNet, XAMO_TEST_WORK_DIR) == XDNN_ERR_IO; },
       "libxdnn.so: cannot load model " XAMO_TEST_WORK_DIR ": not a regular file\n"},
      {[&] { return xdnnSessionGetInputTensor(session, "luma") == nullptr; },
       "libxdnn.so: session 'main' has no input tensor named 'luma'; its inputs: image\n"},
      {[&] { return xdnnSessionGetOutputTensor(session, "image") == nullptr; },
       "libxdnn.so: session 'main' has no output tensor named 'image'; its outputs: result, codes\n"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    // EXPECT keeps going after a failure, so the captured stderr is always collected; an early
    // return would leave it redirected.
    EXPECT_TRUE(c.call());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
  }
  // A name the session has is found without a word.
  ::testing::internal::CaptureStderr();
  EXPECT_NE(xdnnSessionGetOutputTensor(session, "codes"), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// The sessions of one net share its memory cap: a graph taking more than
// half of it gives one session, and a second one, made or cloned, is
// refused with one line until the first is released.
TEST(XdnnRuntimeLimits, SessionsShareTheNetsMemoryCap) {
  // 16 MiB for each uint8 tensor, 256 MiB of working doubles: 288 MiB.
  const std::vector<uint8_t> model = compileModel("input in 1 4096 4096 1 uint8\noutput out 1 4096 4096 1 uint8\n");
  // No fixture here, so the test destroys the net and checks the live counts itself.
  xdnn_net_t net = xdnnNetCreate();
  ASSERT_EQ(xdnnNetLoadModelFromMemory(net, model.data(), static_cast<int64_t>(model.size()), 0), XDNN_OK);
  xdnn_session_t first = xdnnNetCreateSession(net, "first");
  ASSERT_NE(first, nullptr);
  // The cap of 536870912 bytes is 512 MiB. One session of 288 MiB leaves 224 MiB, too little for
  // another. Both attempts use the name `second`, so they must print the same line.
  const std::string refused =
      "libxdnn.so: session 'second' refused: it needs 301989888 bytes, the net holds 301989888 of the "
      "536870912 it may take\n";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(xdnnNetCreateSession(net, "second"), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), refused);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(xdnnSessionClone(first, "second"), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), refused);
  // Neither refused attempt may leave a session behind.
  EXPECT_EQ(xdnn_host_live_sessions(), 1);

  EXPECT_EQ(xdnnNetReleaseSession(net, first), XDNN_OK);
  // The same request now succeeds, so releasing the first session gave its bytes back to the net.
  // The new handle is not kept; destroying the net ends that session.
  EXPECT_NE(xdnnNetCreateSession(net, "second"), nullptr);
  EXPECT_EQ(xdnnNetDestroy(net), XDNN_OK);
  EXPECT_EQ(xdnn_host_live_nets(), 0);
  EXPECT_EQ(xdnn_host_live_sessions(), 0);
  EXPECT_EQ(xdnn_host_live_tensors(), 0);
}

TEST(XdnnPlatform, VersionContextsAndKernels) {
  EXPECT_STREQ(xdnnGetVersion(), "1.0.0 host");
  EXPECT_EQ(xdnnCheckVersion(xdnnGetVersion()), XDNN_OK);
  // "2.0" is a version the runtime does not serve, while "host" is no version at all, hence the
  // two different codes.
  EXPECT_EQ(xdnnCheckVersion("2.0"), XDNN_ERR_UNSUPPORTED);
  EXPECT_EQ(xdnnCheckVersion("host"), XDNN_ERR_INVALID_ARGUMENT);
  void* context = nullptr;
  ASSERT_EQ(xdnnPlatformInit(&context, 0, true), XDNN_OK);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(xdnnPlatformUninit(context), XDNN_OK);
  // The context ended with the first call, so the second is refused.
  EXPECT_EQ(xdnnPlatformUninit(context), XDNN_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(xdnnPlatformInit(nullptr, 0, true), XDNN_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(xdnnBuildOpenclKernels(7), XDNN_OK);
  EXPECT_EQ(xdnnBuildOpenclKernels(8), XDNN_OK);
  EXPECT_EQ(xdnnBuildOpenclKernels(9), XDNN_ERR_INVALID_ARGUMENT);
}

}  // namespace
