// SPDX-License-Identifier: Apache-2.0
// The operator table of the runtime's own reading of TFLite files: one row
// per builtin operator it takes, found by opcode, with the options the
// operator carries, how to read them, which of its inputs may be omitted or
// carry per-channel scales, and the check of its operands and options. The
// reader refuses an operator without a row, so no parser or back end is
// handed an operator whose operands it would read past, divide by or
// dereference.
#ifndef XDNN_HOST_TFLITE_OPERATOR_CHECKS_H
#define XDNN_HOST_TFLITE_OPERATOR_CHECKS_H

#include <cstdint>
#include <string>
#include <utility>

#include "tflite/tflite_flatbuffer.h"
#include "tflite/tflite_graph.h"

namespace xdnn_host {

// What a row's check says of one operator.
struct TfliteCheck {
  TfliteRefusal kind = TfliteRefusal::kNone;
  std::string why;  // empty when the operator passes

  static TfliteCheck pass() { return {}; }
  static TfliteCheck malformed(std::string why) { return {TfliteRefusal::kMalformed, std::move(why)}; }
  static TfliteCheck unsupported(std::string why) { return {TfliteRefusal::kUnsupported, std::move(why)}; }
  bool passed() const { return kind == TfliteRefusal::kNone; }
};

// The inputs of an operator that take per-channel quantisation: its weights,
// whose scales run along `weightsAxis` (kTfliteOwnAxis: the axis the tensor
// names, for a DEQUANTIZE of weights), and its bias (one scale per output
// channel). -1 where the operator has none.
constexpr int kTfliteOwnAxis = -2;
struct TflitePerChannel {
  int weightsInput = -1;
  int weightsAxis = -1;
  int biasInput = -1;
};

struct TfliteOperatorRow {
  int32_t code;
  // The BuiltinOptions member the operator carries, 0 for none; with
  // `optionsRequired` a file that gives other or no options is refused
  // (parsers read them without looking).
  uint8_t optionsType;
  bool optionsRequired;
  // Reads the options table at `options` into `op` (null: nothing to read).
  void (*readOptions)(Flatbuffer& fb, uint64_t options, TfliteOperator& op);
  // Inputs the file may give as -1 (omitted), one bit per input.
  uint32_t optionalInputs;
  // Tensor types the operator takes besides float32, uint8, int8, int16 and
  // int32, one bit per type (1u << kTfliteFloat16, say).
  uint32_t extraTypes;
  TflitePerChannel perChannel;
  // Operand counts, ranks, shapes, constants and options; every operand
  // index already names a tensor (or is an allowed -1).
  TfliteCheck (*check)(const TfliteGraph& graph, const TfliteOperator& op);
};

// The row of a builtin code; null for an operator the reader does not take.
const TfliteOperatorRow* findTfliteOperator(int32_t code);

// The schema's name of a builtin code ("CONV_2D"), or "builtin N" for one
// beyond the names known here.
std::string tfliteOperatorName(int32_t code);

// The schema's name of a tensor type ("float32", "uint8"), or "type N".
std::string tfliteTypeName(int32_t type);

// The head of every line about operator `index`: "operator 3 (CONV_2D,
// uint8)", the type being that of its first computed operand (else its
// first).
std::string tfliteOperatorLabel(const TfliteGraph& graph, size_t index);

// Bytes of one element of a tensor type, 0 for a type without a fixed size.
size_t tfliteElementBytes(int32_t type);

}  // namespace xdnn_host

#endif  // XDNN_HOST_TFLITE_OPERATOR_CHECKS_H
