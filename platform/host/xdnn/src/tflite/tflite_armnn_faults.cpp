// SPDX-License-Identifier: Apache-2.0
#include "tflite/tflite_armnn_faults.h"

#include "tflite/tflite_operator_checks.h"

namespace xdnn_host {

std::string armnnKnownFault(const TfliteGraph& graph) {
  for (size_t i = 0; i < graph.operators.size(); ++i) {
    const TfliteOperator& op = graph.operators[i];
    if (op.code == kTfliteResizeBilinear && op.halfPixelCenters) {
      return tfliteOperatorLabel(graph, i) + ": half_pixel_centers, which Arm NN 20.08 computes as if it were false";
    }
    if (op.code == kTflitePad && !op.inputs.empty() && op.inputs[0] >= 0) {
      const TfliteTensor& in = graph.tensors[static_cast<size_t>(op.inputs[0])];
      if ((in.type == kTfliteUint8 || in.type == kTfliteInt8) && in.zeroPoint != 0) {
        return tfliteOperatorLabel(graph, i) +
               ": a quantised pad whose zero point is not 0, which Arm NN 20.08 pads with code 0";
      }
    }
  }
  return std::string();
}

}  // namespace xdnn_host
