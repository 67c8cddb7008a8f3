// SPDX-License-Identifier: Apache-2.0
// The operators the XNNPACK back end runs: one row each, naming the function
// that checks the operator and defines its nodes. Each function lives in the
// file of its family (tflite_xnnpack_<family>.cpp); adding an operator is
// one such function and one row of the table.
#ifndef XDNN_HOST_TFLITE_XNNPACK_OPERATORS_H
#define XDNN_HOST_TFLITE_XNNPACK_OPERATORS_H

#include <cstdint>

#include "tflite/tflite_graph.h"

namespace xdnn_host {

class XnnpackBuilder;

using XnnpackDefine = bool (*)(XnnpackBuilder& builder, const TfliteOperator& op);

struct XnnpackOperator {
  int32_t code;         // TfliteBuiltin
  bool needsOptions;    // its options table must be in the file
  XnnpackDefine define;
};

// The row of `code`, or null when XNNPACK does not run it here.
const XnnpackOperator* findXnnpackOperator(int32_t code);

// tflite_xnnpack_convolution.cpp
bool defineConvolution(XnnpackBuilder& b, const TfliteOperator& op);
bool defineDepthwiseConvolution(XnnpackBuilder& b, const TfliteOperator& op);
bool defineTransposeConvolution(XnnpackBuilder& b, const TfliteOperator& op);
bool defineFullyConnected(XnnpackBuilder& b, const TfliteOperator& op);
// tflite_xnnpack_pooling.cpp
bool defineAveragePool(XnnpackBuilder& b, const TfliteOperator& op);
bool defineMaxPool(XnnpackBuilder& b, const TfliteOperator& op);
bool defineMean(XnnpackBuilder& b, const TfliteOperator& op);
// tflite_xnnpack_binary.cpp
bool defineBinary(XnnpackBuilder& b, const TfliteOperator& op);
// tflite_xnnpack_unary.cpp
bool defineClamp(XnnpackBuilder& b, const TfliteOperator& op);
bool defineUnaryInFloat(XnnpackBuilder& b, const TfliteOperator& op);
bool defineSoftmax(XnnpackBuilder& b, const TfliteOperator& op);
bool definePrelu(XnnpackBuilder& b, const TfliteOperator& op);
// tflite_xnnpack_quantize.cpp
bool defineQuantize(XnnpackBuilder& b, const TfliteOperator& op);
bool defineDequantize(XnnpackBuilder& b, const TfliteOperator& op);
// tflite_xnnpack_layout.cpp
bool defineReshape(XnnpackBuilder& b, const TfliteOperator& op);
bool definePad(XnnpackBuilder& b, const TfliteOperator& op);
bool defineMirrorPad(XnnpackBuilder& b, const TfliteOperator& op);
bool defineConcatenation(XnnpackBuilder& b, const TfliteOperator& op);
bool defineDepthToSpace(XnnpackBuilder& b, const TfliteOperator& op);
bool defineSpaceToDepth(XnnpackBuilder& b, const TfliteOperator& op);
// tflite_xnnpack_resize.cpp
bool defineResizeBilinear(XnnpackBuilder& b, const TfliteOperator& op);
bool defineResizeNearest(XnnpackBuilder& b, const TfliteOperator& op);

}  // namespace xdnn_host

#endif  // XDNN_HOST_TFLITE_XNNPACK_OPERATORS_H
