// SPDX-License-Identifier: Apache-2.0
// What the XNNPACK back end refuses of graphs a file may hold and the model
// tool does not write, and the line that says so: the operator's index,
// name and type, then the reason. Each case is one operator built in
// memory, its inputs the graph's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tflite/tflite_xnnpack.h"

namespace {

using xdnn_host::TfliteGraph;
using xdnn_host::TfliteOperator;
using xdnn_host::TfliteTensor;

// Builds a one-operator graph in memory: tensors are added first, and the indices they return are
// then wired up by `only`. Constant tensors point into `constants`, so the builder must outlive
// each use of `graph`, and a copy's tensors would still point into the original.
struct GraphBuilder {
  TfliteGraph graph;
  // Owns the bytes behind constant tensors. Growing the outer vector moves the inner ones without
  // relocating their heap buffers, so earlier `data` pointers stay valid; resizing an inner vector
  // could break them.
  std::vector<std::vector<uint8_t>> constants;

  int32_t tensor(std::vector<int32_t> shape, int32_t type = xdnn_host::kTfliteFloat32) {
    TfliteTensor t;
    t.name = "t" + std::to_string(graph.tensors.size());
    t.shape = std::move(shape);
    t.type = type;
    // Types other than float32 and int32 get quantisation parameters, scale 0.5 and zero point 0,
    // so that an int8 tensor is a complete quantised one.
    if (type != xdnn_host::kTfliteFloat32 && type != xdnn_host::kTfliteInt32) {
      t.quantised = true;
      t.scale = 0.5f;
      t.scales = {0.5f};
      t.zeroPoints = {0};
    }
    graph.tensors.push_back(t);
    // Operators name tensors by this index, which is the position just filled.
    return static_cast<int32_t>(graph.tensors.size() - 1);
  }

  // A constant of `bytes` zero bytes.
  int32_t constant(std::vector<int32_t> shape, int32_t type, size_t bytes) {
    const int32_t index = tensor(std::move(shape), type);
    constants.emplace_back(bytes, 0);
    graph.tensors[static_cast<size_t>(index)].data = constants.back().data();
    graph.tensors[static_cast<size_t>(index)].dataSize = bytes;
    return index;
  }

  int32_t ints(std::vector<int32_t> values) {
    const int32_t index = constant({static_cast<int32_t>(values.size())}, xdnn_host::kTfliteInt32, values.size() * 4);
    // The tensor already points at this buffer, so filling it in place is enough: {6, 6} becomes a
    // tensor of shape {2} with 8 bytes.
    memcpy(constants.back().data(), values.data(), values.size() * 4);
    return index;
  }

  // One operator whose first input is the graph's input and whose output is
  // the graph's output.
  void only(int32_t code, std::vector<int32_t> inputs, int32_t output) {
    TfliteOperator o;
    o.code = code;
    o.inputs = std::move(inputs);
    o.outputs = {output};
    o.hasOptions = true;
    o.strideW = o.strideH = 1;
    graph.operators.push_back(o);
    // A transposed convolution lists output shape, kernel, then image, so its graph input is entry
    // 2. Reading `operators[0]` means `only` is meant to be called once per builder.
    graph.inputs = {graph.operators[0].inputs[code == xdnn_host::kTfliteTransposeConv ? 2 : 0]};
    graph.outputs = {output};
  }
};

struct Case {
  const char* what;
  void (*build)(GraphBuilder& g);
  // The whole expected refusal; empty means the graph is accepted.
  const char* line;
};

const Case kCases[] = {
    {"dynamic-range weights",
     [](GraphBuilder& g) {
       g.only(xdnn_host::kTfliteConv2d,
              {g.tensor({1, 4, 4, 2}), g.constant({3, 1, 1, 2}, xdnn_host::kTfliteInt8, 6)}, g.tensor({1, 4, 4, 3}));
     },
     "operator 0 (CONV_2D, float32): 8-bit weights with float32 activations (dynamic-range quantisation), which "
     "XNNPACK does not run"},
    {"a mean over channels",
     [](GraphBuilder& g) {
       // Axis 3 is the channels in NHWC order, and its presence beside height is what gets this
       // refused.
       g.only(xdnn_host::kTfliteMean, {g.tensor({1, 4, 4, 2}, xdnn_host::kTfliteInt8), g.ints({1, 3})},
              g.tensor({1, 4}, xdnn_host::kTfliteInt8));
     },
     "operator 0 (MEAN, int8): a mean over axes other than height and width"},
    {"nearest by align_corners",
     [](GraphBuilder& g) {
       g.only(xdnn_host::kTfliteResizeNearestNeighbor, {g.tensor({1, 3, 3, 2}), g.ints({6, 6})},
              g.tensor({1, 6, 6, 2}));
       // Set after `only`, which creates the operator. The step is (3 - 1) / (6 - 1) = 0.4, so the
       // positions 0, 0.4, 0.8, 1.2, 1.6, 2 round to 0, 0, 1, 1, 2, 2.
       g.graph.operators[0].alignCorners = true;
     },
     ""},  // runs: it samples what repeating each pixel twice gives
    {"nearest by align_corners, repeated past 2^24 elements",
     [](GraphBuilder& g) {
       // The step is 299 / 600, already in lowest terms, hence a factor of 600 on each side.
       g.only(xdnn_host::kTfliteResizeNearestNeighbor, {g.tensor({1, 300, 300, 4}), g.ints({601, 601})},
              g.tensor({1, 601, 601, 4}));
       g.graph.operators[0].alignCorners = true;
     },
     "operator 0 (RESIZE_NEAREST_NEIGHBOR, float32): a repetition of more than 2^24 elements (factors 600 and "
     "600)"},
    {"nearest by a fraction",
     [](GraphBuilder& g) {
       // Output i samples floor(i * 4 / 6), giving 0, 0, 1, 2, 2, 3; taking every second of the 12
       // repeated pixels gives the same.
       g.only(xdnn_host::kTfliteResizeNearestNeighbor, {g.tensor({1, 4, 4, 2}), g.ints({6, 6})},
              g.tensor({1, 6, 6, 2}));
     },
     ""},  // runs: repeated 3 times, sampled at stride 2
    {"nearest where float32 rounding samples off the exact rule",
     [](GraphBuilder& g) {
       // 41 * (2 / 82) is 1 exactly; in float32 just below it, so TFLite samples element 0 there.
       g.only(xdnn_host::kTfliteResizeNearestNeighbor, {g.tensor({1, 2, 2, 1}), g.ints({82, 2})},
              g.tensor({1, 82, 2, 1}));
     },
     "operator 0 (RESIZE_NEAREST_NEIGHBOR, float32): a sampling of 2 to 82 that float32 rounding moves off every "
     "exact rule"},
    {"a transposed convolution cropped past its stride",
     [](GraphBuilder& g) {
       const int32_t out = g.tensor({1, 12, 12, 1});
       g.only(xdnn_host::kTfliteTransposeConv,
              {g.ints({1, 12, 12, 1}), g.constant({1, 2, 2, 1}, xdnn_host::kTfliteFloat32, 16), g.tensor({1, 4, 4, 1})},
              out);
       // With stride 2 and a 2-wide kernel, 4 input pixels cover (4 - 1) * 2 + 2 = 8 outputs, not
       // the 12 requested.
       g.graph.operators[0].strideW = g.graph.operators[0].strideH = 2;
       g.graph.operators[0].padding = xdnn_host::kTflitePadValid;
     },
     "operator 0 (TRANSPOSE_CONV, float32): a kernel, stride, padding or output size it does not run"},
    {"a mirror padding of the channels",
     [](GraphBuilder& g) {
       const int32_t pads = g.constant({4, 2}, xdnn_host::kTfliteInt32, 32);
       // Before and after pairs for batch, height, width and channels: height grows from 3 to 5,
       // and the single channel pad takes 2 to 3, which triggers the refusal.
       const int32_t values[8] = {0, 0, 1, 1, 0, 0, 1, 0};
       memcpy(g.constants.back().data(), values, sizeof(values));
       g.only(xdnn_host::kTfliteMirrorPad, {g.tensor({1, 3, 3, 2}), pads}, g.tensor({1, 5, 3, 3}));
     },
     "operator 0 (MIRROR_PAD, float32): mirror padding of the batch or the channels"},
    {"an operator without a row",
     [](GraphBuilder& g) { g.only(xdnn_host::kTfliteCustom, {g.tensor({1, 2, 2, 1})}, g.tensor({1, 2, 2, 1})); },
     "operator 0 (CUSTOM, float32): not run by XNNPACK here"},
};

}  // namespace

TEST(TfliteXnnpackRefusals, EachSaysWhichOperatorAndWhy) {
  if (!xdnn_host::xnnpackAvailable()) GTEST_SKIP() << "runtime built without XNNPACK";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // A fresh builder per case keeps the operator at index 0, as every expected line states.
    GraphBuilder g;
    c.build(g);
    EXPECT_EQ(xdnn_host::xnnpackRefusal(g.graph), c.line);
  }
}
