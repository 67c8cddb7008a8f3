// SPDX-License-Identifier: Apache-2.0
// The operator table's rows against operators the seeds cannot reach by a
// small mutation: each case builds a graph in memory, one sound operator
// and what a file may get wrong about it, and expects the row's verdict.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tflite/tflite_operator_checks.h"

namespace {

using xdnn_host::TfliteGraph;
using xdnn_host::TfliteOperator;
using xdnn_host::TfliteRefusal;
using xdnn_host::TfliteTensor;

// Graphs whose constants live as long as the case.
struct GraphBuilder {
  // Tensors are referred to by their index in graph.tensors, which is also what an operator's
  // inputs and outputs hold.
  TfliteGraph graph;
  // Owns the values that ints() points tensors at. When the outer vector grows it moves the inner
  // ones, whose buffers stay where they are, so pointers handed out earlier remain good. Resizing
  // an inner vector after ints() could break that.
  std::vector<std::vector<int32_t>> constants;

  // Adds a tensor without data, which stands for one the network computes, and returns its index.
  // An index stays valid as the graph grows, while a reference into graph.tensors may not.
  int32_t tensor(std::vector<int32_t> shape, int32_t type = xdnn_host::kTfliteFloat32) {
    TfliteTensor t;
    t.name = "t" + std::to_string(graph.tensors.size());
    t.shape = std::move(shape);
    t.type = type;
    graph.tensors.push_back(t);
    return static_cast<int32_t>(graph.tensors.size() - 1);
  }

  // A constant int32 tensor of `values` with `shape`.
  int32_t ints(std::vector<int32_t> shape, std::vector<int32_t> values) {
    const int32_t index = tensor(std::move(shape), xdnn_host::kTfliteInt32);
    constants.push_back(std::move(values));
    // Taken only after tensor() has added the entry, since that push may move the whole array.
    TfliteTensor& t = graph.tensors[static_cast<size_t>(index)];
    t.data = reinterpret_cast<const uint8_t*>(constants.back().data());
    // The size is in bytes, four to an int32: the shape {1, 10, 10, 8} makes 16.
    t.dataSize = constants.back().size() * 4;
    return index;
  }

  // Float weights with (unread) constant data.
  int32_t weights(std::vector<int32_t> shape) {
    const int32_t index = tensor(std::move(shape));
    // A non-null pointer is enough to make the tensor a constant. The literal has static storage,
    // so it outlives any case, but it holds nowhere near the bytes the shape calls for, and
    // dataSize stays at its default.
    graph.tensors[static_cast<size_t>(index)].data = reinterpret_cast<const uint8_t*>("w");
    return index;
  }
};

// One row of the table. The builders are lambdas without captures, which is what lets them convert
// to a plain function pointer.
struct Case {
  const char* what;
  // Picks the row to run. The builder gives the operator its own code separately, so the two have
  // to be kept the same.
  int32_t code;
  // Builds the graph and its operator; returns the operator.
  TfliteOperator (*build)(GraphBuilder& g);
  TfliteRefusal kind;
  // Compared as a prefix, so a reason may go on past this text.
  const char* why;  // what the reason starts with, "" for a pass
};

// Starts an operator with options present and strides of 1. Fields such as axis, keepDims,
// mirrorMode and squeezeDims keep their defaults until a case sets them.
TfliteOperator op(int32_t code, std::vector<int32_t> inputs, std::vector<int32_t> outputs) {
  TfliteOperator o;
  o.code = code;
  o.inputs = std::move(inputs);
  o.outputs = std::move(outputs);
  o.hasOptions = true;
  o.strideW = o.strideH = 1;
  return o;
}

// The inputs go in the order output shape, weights, input, then the optional bias. The output
// tensor is fixed at [1, 10, 10, 8], the 5 by 5 input doubled by stride 2 with the weights' 8
// channels, so a different outShape alone makes the operator unsound.
TfliteOperator transposeConv(GraphBuilder& g, std::vector<int32_t> outShape, bool bias) {
  std::vector<int32_t> in = {g.ints({4}, outShape), g.weights({8, 3, 3, 4}), g.tensor({1, 5, 5, 4})};
  if (bias) in.push_back(g.weights({8}));
  TfliteOperator o = op(xdnn_host::kTfliteTransposeConv, in, {g.tensor({1, 10, 10, 8})});
  o.strideW = o.strideH = 2;
  return o;
}

// A DEQUANTIZE of int8 [3, 1, 1, 2] with one scale per output channel, of
// constant codes or of a tensor the network computes.
TfliteOperator perChannelDequantize(GraphBuilder& g, bool constant) {
  // The data pointer is the sole difference between the two variants, so their different verdicts
  // rest on it alone.
  const int32_t codes = constant ? g.weights({3, 1, 1, 2}) : g.tensor({3, 1, 1, 2});
  // Last used before the return line adds the output tensor, which may move the array and leave
  // this reference dangling.
  TfliteTensor& t = g.graph.tensors[static_cast<size_t>(codes)];
  t.type = xdnn_host::kTfliteInt8;
  // Three scales for the 3 of dimension 0, with a zero point for each.
  t.scales = {0.5f, 0.25f, 0.125f};
  t.zeroPoints = {0, 0, 0};
  return op(xdnn_host::kTfliteDequantize, {codes}, {g.tensor({3, 1, 1, 2})});
}

// The expected reasons quote shapes and values from the graphs, so changing a builder's numbers
// means changing its text too.
const Case kCases[] = {
    {"TRANSPOSE_CONV with its bias", xdnn_host::kTfliteTransposeConv,
     [](GraphBuilder& g) { return transposeConv(g, {1, 10, 10, 8}, true); }, TfliteRefusal::kNone, ""},
    {"TRANSPOSE_CONV whose output shape is not its output's", xdnn_host::kTfliteTransposeConv,
     [](GraphBuilder& g) { return transposeConv(g, {1, 10, 11, 8}, false); }, TfliteRefusal::kMalformed,
     "weights [8, 3, 3, 4], input [1, 5, 5, 4], output shape [1, 10, 11, 8] and output [1, 10, 10, 8] do not fit"},
    {"TRANSPOSE_CONV whose output shape the network computes", xdnn_host::kTfliteTransposeConv,
     [](GraphBuilder& g) {
       // The shape tensor has no data here, so the verdict is unsupported rather than malformed.
       return op(xdnn_host::kTfliteTransposeConv, {g.tensor({4}, xdnn_host::kTfliteInt32), g.weights({8, 3, 3, 4}),
                                                   g.tensor({1, 5, 5, 4})},
                 {g.tensor({1, 10, 10, 8})});
     },
     TfliteRefusal::kUnsupported, "output shape computed by the network"},
    {"FULLY_CONNECTED over [2, 12] as 3 rows of 8", xdnn_host::kTfliteFullyConnected,
     [](GraphBuilder& g) {
       // The 24 values of [2, 12] regroup into 3 rows of 8, the weights' input width. The -1 marks
       // the bias as absent.
       return op(xdnn_host::kTfliteFullyConnected, {g.tensor({2, 12}), g.weights({5, 8}), -1},
                 {g.tensor({3, 5})});
     },
     TfliteRefusal::kNone, ""},
    {"FULLY_CONNECTED over a remainder", xdnn_host::kTfliteFullyConnected,
     [](GraphBuilder& g) {
       // 10 values do not divide into rows of 8.
       return op(xdnn_host::kTfliteFullyConnected, {g.tensor({1, 10}), g.weights({5, 8})}, {g.tensor({1, 5})});
     },
     TfliteRefusal::kMalformed, "weights [5, 8] unlike input [1, 10]"},
    {"PAD by a negative amount", xdnn_host::kTflitePad,
     [](GraphBuilder& g) {
       // Paddings are before and after pairs per dimension. Height 4 + 1 - 1 = 4 and width 4 + 1 +
       // 1 = 6 agree with the output, leaving the negative amount as the only fault.
       return op(xdnn_host::kTflitePad, {g.tensor({1, 4, 4, 2}), g.ints({4, 2}, {0, 0, 1, -1, 1, 1, 0, 0})},
                 {g.tensor({1, 4, 6, 2})});
     },
     TfliteRefusal::kMalformed, "paddings [0, 0, 1, -1, 1, 1, 0, 0] of [1, 4, 4, 2] unlike output [1, 4, 6, 2]"},
    {"PAD with paddings for another rank", xdnn_host::kTflitePad,
     [](GraphBuilder& g) {
       // Rank 4 needs four pairs, 8 values; these are 6.
       return op(xdnn_host::kTflitePad, {g.tensor({1, 4, 4, 2}), g.ints({3, 2}, {0, 0, 1, 1, 1, 1})},
                 {g.tensor({1, 6, 6, 2})});
     },
     TfliteRefusal::kMalformed, "paddings of int32 [3, 2] (takes 8 int32 values)"},
    {"MIRROR_PAD, SYMMETRIC, each side the size", xdnn_host::kTfliteMirrorPad,
     [](GraphBuilder& g) {
       // SYMMETRIC repeats the edge, so a side may be padded by its full size: 4 + 4 + 4 = 12 and
       // 3 + 3 + 0 = 6.
       TfliteOperator o = op(xdnn_host::kTfliteMirrorPad,
                             {g.tensor({1, 4, 3, 2}), g.ints({4, 2}, {0, 0, 4, 4, 3, 0, 0, 0})}, {g.tensor({1, 12, 6, 2})});
       o.mirrorMode = xdnn_host::kTfliteMirrorSymmetric;
       return o;
     },
     TfliteRefusal::kNone, ""},
    {"MIRROR_PAD, REFLECT, a side the size (nothing to mirror)", xdnn_host::kTfliteMirrorPad,
     [](GraphBuilder& g) {
       // REFLECT leaves the edge out, so a width of 3 has only 2 values to mirror and a padding of
       // 3 goes too far, though the output sizes add up.
       return op(xdnn_host::kTfliteMirrorPad, {g.tensor({1, 4, 3, 2}), g.ints({4, 2}, {0, 0, 1, 1, 3, 0, 0, 0})},
                 {g.tensor({1, 6, 6, 2})});
     },
     TfliteRefusal::kMalformed, "mirror paddings [0, 0, 1, 1, 3, 0, 0, 0] of [1, 4, 3, 2] unlike output [1, 6, 6, 2] or beyond"},
    {"MIRROR_PAD of an unknown mode", xdnn_host::kTfliteMirrorPad,
     [](GraphBuilder& g) {
       // The paddings fit the output (6 and 5), so only the mode can be refused.
       TfliteOperator o = op(xdnn_host::kTfliteMirrorPad,
                             {g.tensor({1, 4, 3, 2}), g.ints({4, 2}, {0, 0, 1, 1, 1, 1, 0, 0})}, {g.tensor({1, 6, 5, 2})});
       o.mirrorMode = 2;
       return o;
     },
     TfliteRefusal::kMalformed, "mode 2 (REFLECT 0 or SYMMETRIC 1 taken)"},
    {"MIRROR_PAD whose paddings the network computes", xdnn_host::kTfliteMirrorPad,
     [](GraphBuilder& g) {
       return op(xdnn_host::kTfliteMirrorPad, {g.tensor({1, 4, 3, 2}), g.tensor({4, 2}, xdnn_host::kTfliteInt32)},
                 {g.tensor({1, 6, 5, 2})});
     },
     TfliteRefusal::kUnsupported, "paddings computed by the network"},
    {"MEAN over height and width", xdnn_host::kTfliteMean,
     [](GraphBuilder& g) {
       TfliteOperator o =
           op(xdnn_host::kTfliteMean, {g.tensor({1, 7, 7, 16}), g.ints({2}, {1, 2})}, {g.tensor({1, 1, 1, 16})});
       // Keeps the averaged axes as 1, which the rank 4 output needs.
       o.keepDims = true;
       return o;
     },
     TfliteRefusal::kNone, ""},
    {"MEAN over an axis beyond the rank", xdnn_host::kTfliteMean,
     [](GraphBuilder& g) {
       // Rank 4 has axes 0 to 3, so 4 is the first one out of range.
       return op(xdnn_host::kTfliteMean, {g.tensor({1, 7, 7, 16}), g.ints({1}, {4})}, {g.tensor({1, 7, 7, 16})});
     },
     TfliteRefusal::kMalformed, "axis 4 of [1, 7, 7, 16]"},
    {"RESIZE_BILINEAR to another size than its output", xdnn_host::kTfliteResizeBilinear,
     [](GraphBuilder& g) {
       return op(xdnn_host::kTfliteResizeBilinear, {g.tensor({1, 4, 4, 3}), g.ints({2}, {8, 9})},
                 {g.tensor({1, 8, 8, 3})});
     },
     TfliteRefusal::kMalformed, "output [1, 8, 8, 3] not [1, 4, 4, 3] resized to [8, 9]"},
    {"CONCATENATION whose inputs do not add up", xdnn_host::kTfliteConcatenation,
     [](GraphBuilder& g) {
       TfliteOperator o =
           op(xdnn_host::kTfliteConcatenation, {g.tensor({1, 4, 4, 3}), g.tensor({1, 4, 4, 2})}, {g.tensor({1, 4, 4, 6})});
       // Counts from the end: with rank 4 it means axis 3, as the reason shows, where 3 + 2 = 5
       // misses the output's 6.
       o.axis = -1;
       return o;
     },
     TfliteRefusal::kMalformed, "inputs adding up to 5 along axis 3 of output [1, 4, 4, 6]"},
    {"SQUEEZE to a shape it does not make", xdnn_host::kTfliteSqueeze,
     [](GraphBuilder& g) {
       TfliteOperator o = op(xdnn_host::kTfliteSqueeze, {g.tensor({1, 1, 1, 16})}, {g.tensor({1, 16})});
       // Dropping dimensions 1 and 2 leaves [1, 16], which is the output. The next case names
       // none, so every 1 goes and [16] is left.
       o.squeezeDims = {1, 2};
       return o;
     },
     TfliteRefusal::kNone, ""},
    {"SQUEEZE of every 1 read as fewer", xdnn_host::kTfliteSqueeze,
     [](GraphBuilder& g) { return op(xdnn_host::kTfliteSqueeze, {g.tensor({1, 1, 1, 16})}, {g.tensor({1, 16})}); },
     TfliteRefusal::kMalformed, "output [1, 16] not [1, 1, 1, 16] squeezed to [16]"},
    {"RESHAPE whose new shape names another output", xdnn_host::kTfliteReshape,
     [](GraphBuilder& g) {
       // With 24 values the -1 works out as 4, giving [4, 6]; the output holds as many values but
       // in another shape.
       return op(xdnn_host::kTfliteReshape, {g.tensor({1, 6, 4}), g.ints({2}, {-1, 6})}, {g.tensor({6, 4})});
     },
     TfliteRefusal::kMalformed, "new shape [-1, 6] for output [6, 4]"},
    {"SUB of mixed types", xdnn_host::kTfliteSub,
     [](GraphBuilder& g) {
       // The shapes broadcast to the output, so the types alone are at fault.
       return op(xdnn_host::kTfliteSub, {g.tensor({1, 4}), g.tensor({4}, xdnn_host::kTfliteInt32)}, {g.tensor({1, 4})});
     },
     TfliteRefusal::kMalformed, "operands of float32 and int32"},
    {"DEQUANTIZE of per-channel int8 weights", xdnn_host::kTfliteDequantize,
     [](GraphBuilder& g) { return perChannelDequantize(g, true); }, TfliteRefusal::kNone, ""},
    {"DEQUANTIZE of per-channel scales on a computed tensor", xdnn_host::kTfliteDequantize,
     [](GraphBuilder& g) { return perChannelDequantize(g, false); }, TfliteRefusal::kMalformed,
     "per-channel scales on a tensor the network computes"},
    {"QUANTIZE to float32", xdnn_host::kTfliteQuantize,
     [](GraphBuilder& g) { return op(xdnn_host::kTfliteQuantize, {g.tensor({4})}, {g.tensor({4})}); },
     TfliteRefusal::kMalformed, "float32 in and float32 out"},
};

}  // namespace

TEST(TfliteOperatorChecks, RowsTakeSoundOperatorsAndSayWhatIsWrong) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const xdnn_host::TfliteOperatorRow* row = xdnn_host::findTfliteOperator(c.code);
    // Stops the whole test, not just this case, because the row is dereferenced below.
    ASSERT_NE(row, nullptr);
    // New for each case, so tensor numbering restarts at 0, and alive until the check is done,
    // since the tensors point into its constants.
    GraphBuilder g;
    const TfliteOperator o = c.build(g);
    const xdnn_host::TfliteCheck check = row->check(g.graph, o);
    EXPECT_EQ(check.kind, c.kind) << check.why;
    // rfind from position 0 can match only at the start. An empty why matches any text, so for a
    // pass it is the kind that decides.
    EXPECT_EQ(check.why.rfind(c.why, 0), 0u) << check.why;
  }
}

TEST(TfliteOperatorChecks, NamesOfOperatorsAndTypes) {
  EXPECT_EQ(xdnn_host::tfliteOperatorName(xdnn_host::kTfliteTransposeConv), "TRANSPOSE_CONV");
  EXPECT_EQ(xdnn_host::tfliteOperatorName(100), "MIRROR_PAD");
  EXPECT_EQ(xdnn_host::tfliteOperatorName(126), "BATCH_MATMUL");
  // A code without a name still gets a text with its number, negative ones included.
  EXPECT_EQ(xdnn_host::tfliteOperatorName(300), "builtin 300");
  EXPECT_EQ(xdnn_host::tfliteOperatorName(-1), "builtin -1");
  EXPECT_EQ(xdnn_host::tfliteTypeName(xdnn_host::kTfliteInt8), "int8");
  EXPECT_EQ(xdnn_host::tfliteTypeName(xdnn_host::kTfliteFloat16), "float16");
  EXPECT_EQ(xdnn_host::tfliteTypeName(42), "type 42");
  // A custom operator has no row, and the lookup says so with null, which callers must test before
  // using the result.
  EXPECT_EQ(xdnn_host::findTfliteOperator(xdnn_host::kTfliteCustom), nullptr);
}
