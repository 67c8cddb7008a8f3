// SPDX-License-Identifier: Apache-2.0
#include "tflite/tflite_armnn_faults.h"

#include "tflite/tflite_builtin_names.h"

namespace xdnn_host {

std::string armnnKnownFault(const TfliteGraph& graph) {
  for (size_t i = 0; i < graph.operators.size(); ++i) {
    const TfliteOperator& op = graph.operators[i];
    const std::string where = "operator " + std::to_string(i) + " (" + tfliteBuiltinName(op.code);
    if (op.code == kTfliteResizeBilinear && op.halfPixelCenters) {
      return where + "): half_pixel_centers, which Arm NN 20.08 computes as if it were false";
    }
    if (op.code == kTfliteFullyConnected && op.inputs.size() >= 2 && op.inputs[1] >= 0 &&
        graph.tensors[static_cast<size_t>(op.inputs[1])].scales.size() > 1) {
      return where + "): per-channel weights, on which Arm NN 20.08 aborts";
    }
    if ((op.code == kTflitePad || op.code == kTflitePadV2) && !op.inputs.empty() && op.inputs[0] >= 0) {
      const TfliteTensor& in = graph.tensors[static_cast<size_t>(op.inputs[0])];
      if ((in.type == kTfliteUint8 || in.type == kTfliteInt8) && in.zeroPoint != 0) {
        return where + ", " + tfliteTypeName(in.type) +
               "): a quantised pad whose zero point is not 0, which Arm NN 20.08 pads with code 0";
      }
    }
  }
  return std::string();
}

}  // namespace xdnn_host
