// SPDX-License-Identifier: Apache-2.0
#include "tflite/tflite_xnnpack_operators.h"

#include <iterator>

namespace xdnn_host {
namespace {

// Maps a TFLite operator code to the function that defines its XNNPACK nodes, by a linear search
// of a constant table. Codes may share a function, as add, div, mul and sub share defineBinary,
// which must then tell them apart from the operator it is given. The options flag goes with the
// code, not the function: leaky relu sets it, tanh does not, though both use defineUnaryInFloat.
constexpr XnnpackOperator kOperators[] = {
    {kTfliteAdd, false, defineBinary},
    {kTfliteAveragePool2d, true, defineAveragePool},
    {kTfliteConcatenation, true, defineConcatenation},
    {kTfliteConv2d, true, defineConvolution},
    {kTfliteDepthwiseConv2d, true, defineDepthwiseConvolution},
    {kTfliteDepthToSpace, true, defineDepthToSpace},
    {kTfliteDequantize, false, defineDequantize},
    {kTfliteDiv, false, defineBinary},
    {kTfliteFullyConnected, true, defineFullyConnected},
    {kTfliteHardSwish, false, defineUnaryInFloat},
    {kTfliteLeakyRelu, true, defineUnaryInFloat},
    {kTfliteLogistic, false, defineUnaryInFloat},
    {kTfliteMaxPool2d, true, defineMaxPool},
    {kTfliteMean, true, defineMean},
    {kTfliteMirrorPad, true, defineMirrorPad},
    {kTfliteMul, false, defineBinary},
    {kTflitePad, false, definePad},
    {kTflitePadV2, false, definePad},
    {kTflitePrelu, false, definePrelu},
    {kTfliteQuantize, false, defineQuantize},
    {kTfliteRelu, false, defineClamp},
    {kTfliteRelu6, false, defineClamp},
    {kTfliteReluN1To1, false, defineClamp},
    {kTfliteReshape, false, defineReshape},
    {kTfliteResizeBilinear, true, defineResizeBilinear},
    {kTfliteResizeNearestNeighbor, true, defineResizeNearest},
    {kTfliteSoftmax, true, defineSoftmax},
    {kTfliteSpaceToDepth, true, defineSpaceToDepth},
    {kTfliteSqueeze, false, defineReshape},
    {kTfliteSub, false, defineBinary},
    {kTfliteTanh, false, defineUnaryInFloat},
    {kTfliteTransposeConv, true, defineTransposeConvolution},
};

}  // namespace

const XnnpackOperator* findXnnpackOperator(int32_t code) {
  // Row order does not matter, but of two rows with one code the first would win. The loop must
  // bind by reference: the address returned has to be that of the table's row, which lives as long
  // as the program, not of a local copy.
  for (const XnnpackOperator& row : kOperators) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

}  // namespace xdnn_host
