// SPDX-License-Identifier: Apache-2.0
// What every operator of the XNNPACK back end defines its nodes with: the
// walk over a graph's operators, the checks XNNPACK relies on for memory
// safety (operands, shapes, quantisation, constants) and the values of the
// subgraph. Each operator's own checks and nodes are in its file, found
// through the table of tflite_xnnpack_operators.h.
#ifndef XDNN_HOST_TFLITE_XNNPACK_BUILDER_H
#define XDNN_HOST_TFLITE_XNNPACK_BUILDER_H

#include <xnnpack.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tflite/tflite_graph.h"
#include "tflite/tflite_xnnpack_subgraph.h"

namespace xdnn_host {

constexpr float kXnnpackInf = std::numeric_limits<float>::infinity();

// Output extent of one spatial axis and the padding before and after it, as
// TFLite defines them: SAME keeps ceil(size / stride) and pads evenly, the
// extra element after; VALID keeps only whole windows.
struct XnnpackWindow {
  int64_t out = 0;
  uint32_t before = 0, after = 0;
};
bool xnnpackWindow(int64_t size, int64_t kernel, int64_t stride, int64_t dilation, int32_t padding,
                   XnnpackWindow& w);

// The clamp of a fused activation; false for one XNNPACK does not fuse.
bool xnnpackClamp(int32_t activation, float& lo, float& hi);

class XnnpackBuilder {
 public:
  XnnpackBuilder(const TfliteGraph& graph, xnn_subgraph_t subgraph, XnnpackWeights* store, bool liveOnly);

  // Defines every (live) operator; false with the first reason in `why`.
  bool build();
  std::string why;

  // --- for the operators ---
  xnn_subgraph_t subgraph() const { return mSubgraph; }
  const TfliteTensor& tensor(int32_t index) const { return mGraph.tensors[static_cast<size_t>(index)]; }
  const std::vector<int32_t>& shape(int32_t index) const { return tensor(index).shape; }

  // Fails the operator being defined: "operator 3 (MEAN, int8): <text>".
  bool fail(const std::string& text);
  bool xnn(xnn_status status) { return status == xnn_status_success || fail("XNNPACK refuses it"); }

  // Operand counts: inputs within [lo, hi], exactly one output.
  bool operands(const TfliteOperator& op, size_t lo, size_t hi);
  // An operand computed by an earlier operator or an input of the graph, of
  // an activation type (float32, uint8, int8), of `rank` when not 0.
  bool readable(int32_t index, size_t rank = 0);
  // The operator's single output, computed here for the first time.
  bool writable(const TfliteOperator& op, size_t rank = 0);
  // Both operands of one element type (and, quantised, usable scales).
  bool sameType(int32_t a, int32_t b);
  bool sameQuantisation(int32_t a, int32_t b) const;
  bool quantised(int32_t index) const { return tensor(index).type != kTfliteFloat32; }
  // XNNPACK's quantised kernels rescale by a fixed-point ratio of scales and
  // take (some assert) only ratios in [lo, hi).
  bool ratioWithin(double ratio, double lo, double hi, const char* what);

  // The subgraph value of an activation tensor (defined on first use), and
  // one of the network's own that no tensor of the file names.
  uint32_t value(int32_t index);
  uint32_t scratch(xnn_datatype type, const std::vector<int32_t>& shape, float scale, int64_t zeroPoint);
  xnn_datatype datatypeOf(int32_t tensorType) const;

  // Weights of an operator whose activations are of `activationType`:
  // float32 (also through a DEQUANTIZE of float16 or int8 data), uint8 per
  // tensor, or int8 per tensor or per channel along `channelAxis` (zero
  // points 0). `shape` must be theirs; `as`, when given, is the shape of
  // the same elements the node takes them in.
  bool weights(int32_t index, int32_t activationType, const std::vector<int32_t>& shape, size_t channelAxis,
               uint32_t& id, const std::vector<int32_t>* as = nullptr);
  // A bias of `channels` values at input scale times each weight scale
  // (int32), or float32; index -1 means none.
  bool bias(int32_t index, int32_t input, int32_t weightsIndex, int32_t channels, uint32_t& id);

  // Runs `nodes` on float32 values of the operands when the operator is
  // quantised (each input dequantised, the result quantised once: exact to
  // the output's rounding), directly otherwise. `nodes` gets the values of
  // the inputs and of the output.
  using Nodes = std::function<bool(const std::vector<uint32_t>& inputs, uint32_t output)>;
  bool inFloat(const std::vector<int32_t>& inputs, int32_t output, const Nodes& nodes);

  // A float32 constant of one element, broadcast by the binary nodes.
  uint32_t floatScalar(float value);

  // Float data of a constant tensor (float32, or what a DEQUANTIZE made of
  // float16 or int8 data); null when it is not one.
  const float* floatConstant(int32_t index) const;
  // The real values of a constant: float32 as they are, float16 widened,
  // 8-bit or int32 codes with their scale (one, or one per slice along the
  // quantised dimension with zero points 0).
  bool realConstant(int32_t index, std::vector<float>& values);
  // A float32 constant value of `shape` holding `values`.
  bool floatValue(std::vector<float> values, const std::vector<int32_t>& shape, uint32_t& id);

  // Samples the float32 value `in` of [N, H, W, C] `inShape` at rows
  // offset[0] + y * stride[0] and columns offset[1] + x * stride[1] into
  // `out` of `outShape` (the first rows and columns of the sampling):
  // depthwise convolutions whose one weight 1 is a tap at the offset, the
  // offset their dilation. Exact for finite values (a 0 weight times an
  // infinity on a tap left out is NaN).
  bool pick(uint32_t in, const std::vector<int32_t>& inShape, const uint32_t offset[2], const uint32_t stride[2],
            uint32_t out, const std::vector<int32_t>& outShape);

  // Marks `output` a constant made by dequantising `input` (DEQUANTIZE of a
  // constant): its float data is kept for the operators that read it.
  bool foldDequantize(int32_t input, int32_t output);

 private:
  void markLive();
  // One depthwise convolution of kernel 1 or 2 per axis (2 where `offset`
  // is above 0, dilated by it) whose weight 1 is its last tap (or first).
  bool oneTap(uint32_t in, const std::vector<int32_t>& inShape, const uint32_t offset[2], const uint32_t stride[2],
              bool last, uint32_t out);
  bool defineExternals();
  bool readByOperators(int32_t index) const;
  bool failGraph(const std::string& text);
  bool activationType(int32_t type) const;
  bool quantisationUsable(const TfliteTensor& t) const;
  bool define(const TfliteTensor& t, xnn_datatype type, const void* data, uint32_t external, uint32_t flags,
              uint32_t& id);
  const void* keep(const void* data, size_t bytes);

  const TfliteGraph& mGraph;
  xnn_subgraph_t mSubgraph;
  XnnpackWeights* mStore;
  std::vector<uint32_t> mIds;
  std::vector<char> mProduced;
  std::vector<char> mLive;
  std::vector<std::vector<float>> mFolded;  // float data of dequantised constants, by tensor
  std::deque<std::vector<float>> mLocal;    // constants made here (stable addresses), kept past a check
  // Outputs computed in values of XNNPACK's own: (tensor, external value).
  std::vector<std::pair<int32_t, uint32_t>> mOutputCopies;
  size_t mOp = 0;
  uint64_t mValueBytes = 0;  // of the values XNNPACK holds memory for
};

}  // namespace xdnn_host

#endif  // XDNN_HOST_TFLITE_XNNPACK_BUILDER_H
