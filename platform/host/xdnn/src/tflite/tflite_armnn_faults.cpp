// SPDX-License-Identifier: Apache-2.0
#include "tflite/tflite_armnn_faults.h"

#include "tflite/tflite_nearest.h"
#include "tflite/tflite_operator_checks.h"

namespace xdnn_host {
namespace {

// Whether a nearest-neighbour resize samples other elements than Arm NN
// 20.08, which ignores align_corners and half_pixel_centers (by a whole
// factor, half-pixel centres sample the same ones).
bool nearestSamplesOtherwise(const TfliteGraph& graph, const TfliteOperator& op) {
  // With both flags false the two maps compared below would be built from the same arguments, so
  // there is nothing to find.
  if (!op.alignCorners && !op.halfPixelCenters) return false;
  // A negative index stands for an omitted operand and must not reach the casts below, where it
  // would become a huge index.
  if (op.inputs.empty() || op.inputs[0] < 0 || op.outputs.empty() || op.outputs[0] < 0) return false;
  const std::vector<int32_t>& in = graph.tensors[static_cast<size_t>(op.inputs[0])].shape;
  const std::vector<int32_t>& out = graph.tensors[static_cast<size_t>(op.outputs[0])].shape;
  if (in.size() != 4 || out.size() != 4) return false;  // the reading's check takes rank 4 alone
  // Axes 1 and 2 are height and width in TFLite's NHWC order; a difference along either one is
  // enough.
  for (size_t a = 1; a <= 2; ++a) {
    if (tfliteNearestMap(in[a], out[a], op.alignCorners, op.halfPixelCenters) !=
        tfliteNearestMap(in[a], out[a], false, false)) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Indices are tested here for being negative but not against the tensor count, so the graph has to
// come from a successful readTfliteGraph, which checks both.
std::string armnnKnownFault(const TfliteGraph& graph) {
  for (size_t i = 0; i < graph.operators.size(); ++i) {
    const TfliteOperator& op = graph.operators[i];
    if (op.code == kTfliteResizeBilinear && op.halfPixelCenters) {
      return tfliteOperatorLabel(graph, i) + ": half_pixel_centers, which Arm NN 20.08 computes as if it were false";
    }
    if (op.code == kTfliteResizeNearestNeighbor && nearestSamplesOtherwise(graph, op)) {
      return tfliteOperatorLabel(graph, i) + ": " + (op.alignCorners ? "align_corners" : "half_pixel_centers") +
             " sampling other pixels, which Arm NN 20.08 computes as if it were false";
    }
    if (op.code == kTflitePad && !op.inputs.empty() && op.inputs[0] >= 0) {
      const TfliteTensor& in = graph.tensors[static_cast<size_t>(op.inputs[0])];
      // For example, with a zero point of 128 a real 0 is code 128, and a border of code 0 would
      // read back as -128 times the scale.
      if ((in.type == kTfliteUint8 || in.type == kTfliteInt8) && in.zeroPoint != 0) {
        return tfliteOperatorLabel(graph, i) +
               ": a quantised pad whose zero point is not 0, which Arm NN 20.08 pads with code 0";
      }
    }
  }
  return std::string();
}

}  // namespace xdnn_host
