// SPDX-License-Identifier: Apache-2.0
#include "tflite/tflite_graph.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "tflite/tflite_flatbuffer.h"
#include "tflite/tflite_operator_checks.h"

namespace xdnn_host {
namespace {

// Fields of the schema's tables, by number.
namespace model_field {
// Flatbuffer::field turns a number n into the vtable slot at byte 4 + 2n, so kBuffers is looked up
// at byte 12. A wrong number here is not detected as such: it reads another field's bytes.
constexpr int kOperatorCodes = 1, kSubgraphs = 2, kBuffers = 4;
}
namespace code_field {
// The first is one byte wide and the second an int32; readTfliteGraph reads both and reconciles
// them.
constexpr int kDeprecatedBuiltin = 0, kBuiltin = 3;
}
constexpr int32_t kTfliteBeyondByteCodes = 127;
namespace subgraph_field {
constexpr int kTensors = 0, kInputs = 1, kOutputs = 2, kOperators = 3;
}
namespace tensor_field {
constexpr int kShape = 0, kType = 1, kBuffer = 2, kName = 3, kQuantisation = 4;
}
namespace quant_field {
// Fields 0 and 1, the recorded minimum and maximum, are not read.
constexpr int kScale = 2, kZeroPoint = 3, kQuantisedDimension = 6;
}
namespace operator_field {
constexpr int kOpcodeIndex = 0, kInputs = 1, kOutputs = 2, kOptionsType = 3, kOptions = 4;
}

// Reads the operator's options by its row. Malformed when the options' type
// names a table that is absent, or when the row requires options and the
// file gives none or another operator's: parsers read options that are not
// there.
bool readOptions(Flatbuffer& fb, uint64_t op, const TfliteOperatorRow& row, TfliteOperator& out) {
  // The options are a flatbuffer union, stored as a type byte and a table offset. Type 0 means no
  // options, and it is also what an absent field reads as.
  const uint8_t type = fb.scalar<uint8_t>(op, operator_field::kOptionsType, 0);
  const uint64_t options = fb.table(op, operator_field::kOptions);
  if (type != 0 && options == 0) return false;
  // Options of another type are never handed to the row's reader, which would take their fields
  // for its own. Where the row does not require options the operator is still accepted, and
  // hasOptions is left unset.
  if (row.optionsType == 0 || type != row.optionsType) return !row.optionsRequired;
  out.hasOptions = true;
  if (row.readOptions != nullptr) row.readOptions(fb, options, out);
  return true;
}

// Every index names a tensor; -1 (an omitted input) only where `optional`
// has the input's bit.
bool inRange(const std::vector<int32_t>& indices, size_t count, uint32_t optional = 0) {
  for (size_t i = 0; i < indices.size(); ++i) {
    const int32_t index = indices[i];
    // A mask of 4 (bit 2) lets inputs[2] be -1 while -1 in inputs[0] is refused. The test for i <
    // 32 comes first because shifting a 32-bit value by 32 or more is undefined.
    if (index == -1 && i < 32 && (optional >> i & 1u) != 0) continue;
    if (index < 0 || static_cast<size_t>(index) >= count) return false;
  }
  return true;
}

// The types any row takes: those the back ends run.
bool commonType(int32_t type) {
  return type == kTfliteFloat32 || type == kTfliteUint8 || type == kTfliteInt8 || type == kTfliteInt16 ||
         type == kTfliteInt32;
}

std::string tensorLabel(const TfliteGraph& graph, int32_t index) {
  const TfliteTensor& t = graph.tensors[static_cast<size_t>(index)];
  return "tensor " + std::to_string(index) + " '" + t.name + "' (" + tfliteTypeName(t.type) + ")";
}

// Quantisation a tensor may carry where it is, as operand `slot` of `op`
// (an input when `input`): one scale (or none) anywhere; several only on the
// per-channel weights of the operators that take them (int8, zero points
// 0, one scale per channel along the operator's axis, a DEQUANTIZE's along the
// axis the tensor names) and on their int32
// biases (one per output channel). Arm NN's parser and optimiser assert on
// several scales anywhere else.
TfliteCheck quantisationFits(const TfliteGraph& graph, const TfliteOperator& op, const TfliteOperatorRow& row,
                             size_t slot, bool input) {
  // The index is used below without an upper bound test, so inRange must have accepted the
  // operator's operands first.
  const int32_t index = (input ? op.inputs : op.outputs)[slot];
  if (index < 0) return TfliteCheck::pass();
  const TfliteTensor& t = graph.tensors[static_cast<size_t>(index)];
  if (t.scales.size() <= 1) return TfliteCheck::pass();
  const TflitePerChannel& pc = row.perChannel;
  const bool weights = input && static_cast<int>(slot) == pc.weightsInput;
  const bool bias = input && static_cast<int>(slot) == pc.biasInput;
  // A bias has its channels along its single axis, hence 0. Weights use the row's axis, or the
  // tensor's own where the row says kTfliteOwnAxis, which makes the axis comparison below hold by
  // itself and leaves the range and count tests to do the work.
  const int axis = !weights ? 0 : pc.weightsAxis == kTfliteOwnAxis ? t.quantisedAxis : pc.weightsAxis;
  const std::string head = tensorLabel(graph, index) + " with " + std::to_string(t.scales.size()) + " scales";
  if (!weights && !bias) return TfliteCheck::malformed(head + " where one is taken");
  if (t.type != (weights ? kTfliteInt8 : kTfliteInt32)) {
    return TfliteCheck::malformed(head + ": several scales are taken on int8 weights and int32 biases");
  }
  // The axis is proved to lie within the shape before it indexes it, so the order of these tests
  // matters. For example, weights of shape {16, 3, 3, 8} along axis 0 take 16 scales, and 8 scales
  // are refused.
  if (t.quantisedAxis != axis || axis < 0 || static_cast<size_t>(axis) >= t.shape.size() ||
      t.scales.size() != static_cast<size_t>(t.shape[static_cast<size_t>(axis)])) {
    return TfliteCheck::malformed(head + " along axis " + std::to_string(t.quantisedAxis) + " of " +
                                  std::to_string(t.shape.size()) + " (takes one per channel along axis " +
                                  std::to_string(axis) + ")");
  }
  // An empty list passes, since absent zero points count as 0.
  for (int64_t zero : t.zeroPoints) {
    if (zero != 0) return TfliteCheck::malformed(head + " and a zero point other than 0");
  }
  // Channel i of the bias goes with channel i of the weights, so 16 bias scales beside weights
  // with a single scale are refused even though the bias is consistent in itself.
  if (bias) {
    const int32_t w = op.inputs[static_cast<size_t>(pc.weightsInput)];
    if (graph.tensors[static_cast<size_t>(w)].scales.size() != t.scales.size()) {
      return TfliteCheck::malformed(head + " for weights with " +
                                    std::to_string(graph.tensors[static_cast<size_t>(w)].scales.size()));
    }
  }
  return TfliteCheck::pass();
}

// Every operand of `op` of a type the row takes, with quantisation that
// fits where it is, then the row's own check.
TfliteCheck checkOperator(const TfliteGraph& graph, const TfliteOperator& op, const TfliteOperatorRow& row) {
  for (int side = 0; side < 2; ++side) {
    const std::vector<int32_t>& operands = side == 0 ? op.inputs : op.outputs;
    for (size_t slot = 0; slot < operands.size(); ++slot) {
      if (operands[slot] < 0) continue;
      const TfliteTensor& t = graph.tensors[static_cast<size_t>(operands[slot])];
      // extraTypes is a bit mask by type number: int64 is type 4, so bit 4 admits it. The range
      // test guards the shift, as the type comes unchecked from the file.
      const bool extra = t.type >= 0 && t.type < 32 && (row.extraTypes >> t.type & 1u) != 0;
      if (!commonType(t.type) && !extra) {
        return TfliteCheck::unsupported(tensorLabel(graph, operands[slot]) + ": a type this operator does not take here");
      }
      TfliteCheck c = quantisationFits(graph, op, row, slot, side == 0);
      if (!c.passed()) return c;
    }
  }
  // The row's check runs last, so it can rely on operand types and quantisation having been
  // accepted.
  return row.check(graph, op);
}

// One tensor's shape, constant data and quantisation, on their own.
std::string tensorFault(const TfliteTensor& t) {
  // An empty shape is a scalar of one element and passes. elements() returns -1 both for a
  // dimension below 1 and for too large a product, so one comparison covers both.
  if (t.shape.size() > 8 || (!t.shape.empty() && t.elements() < 1)) {
    return "of rank above 8, a dimension below 1 or more than 2^31 elements";
  }
  const size_t bytes = tfliteElementBytes(t.type);
  // A constant shorter than its shape would be read past its end. For example, a float32 tensor of
  // shape {2, 3} must hold exactly 24 bytes. Types whose element size is given as 0 are not
  // compared.
  if (t.data != nullptr && bytes != 0 && t.dataSize != static_cast<size_t>(t.elements()) * bytes) {
    return "holding " + std::to_string(t.dataSize) + " bytes of data where its shape takes " +
           std::to_string(static_cast<size_t>(t.elements()) * bytes);
  }
  // Having no zero points, or one beside several scales, is accepted here.
  if (t.zeroPoints.size() > 1 && t.zeroPoints.size() != t.scales.size()) {
    return "with " + std::to_string(t.scales.size()) + " scales and " + std::to_string(t.zeroPoints.size()) +
           " zero points";
  }
  // Parsers read the quantisation of every 8- and 16-bit tensor.
  if ((t.type == kTfliteUint8 || t.type == kTfliteInt8 || t.type == kTfliteInt16) && t.scales.empty()) {
    return "of " + tfliteTypeName(t.type) + " without a scale";
  }
  const bool integer = t.type == kTfliteUint8 || t.type == kTfliteInt8 || t.type == kTfliteInt16 ||
                       t.type == kTfliteInt32;
  for (float scale : t.scales) {
    // Float tensors are not held to this, as their values are not decoded through a scale.
    if (integer && !(std::isfinite(scale) && scale > 0.0f)) return "with a scale that is not finite and above 0";
  }
  return std::string();
}

}  // namespace

// The product is kept in 64 bits and tested after each step, so it cannot overflow: the count so
// far and the next dimension are both below 2^31. For example, {65536, 32768} reaches 2^31, one
// above the int32 maximum, and gives -1. A scalar gives 1.
int64_t TfliteTensor::elements() const {
  int64_t count = 1;
  for (int32_t d : shape) {
    if (d < 1) return -1;
    count *= d;
    if (count > std::numeric_limits<int32_t>::max()) return -1;
  }
  return count;
}

// Reads the first subgraph alone; selectTfliteSubgraph can make a copy in which another one comes
// first. Tensors are read before operators because the operator checks look at their operands'
// shapes and types. Constant data is not copied but pointed to, so the bytes at `data` must
// outlive the graph. After a false return the graph may be partly filled and must not be used.
bool readTfliteGraph(const uint8_t* data, size_t size, TfliteGraph& graph, std::string& why, TfliteRefusal* kind) {
  graph = TfliteGraph();
  // The reason and kind are set to the general failure up front, so a plain return false below
  // reports a malformed file; refuse replaces both with something specific.
  why = "truncated or malformed TFLite file";
  if (kind != nullptr) *kind = TfliteRefusal::kMalformed;
  const auto refuse = [&](TfliteRefusal refusal, std::string reason) {
    why = std::move(reason);
    if (kind != nullptr) *kind = refusal;
    return false;
  };
  if (data == nullptr || size < 8) return false;
  Flatbuffer fb(data, size);
  // A failed follow gives 0, which later field reads treat as a table without fields. Reading can
  // therefore go on to the next test of fb.bad without leaving the bytes.
  const uint64_t model = fb.follow(0);

  uint32_t subgraphCount = 0;
  const uint64_t subgraphs = fb.vector(model, model_field::kSubgraphs, 4, subgraphCount);
  if (fb.bad || subgraphCount == 0) return false;
  const uint64_t subgraph = fb.follow(subgraphs);

  uint32_t codeCount = 0, bufferCount = 0, tensorCount = 0, operatorCount = 0;
  const uint64_t codes = fb.vector(model, model_field::kOperatorCodes, 4, codeCount);
  const uint64_t buffers = fb.vector(model, model_field::kBuffers, 4, bufferCount);
  const uint64_t tensors = fb.vector(subgraph, subgraph_field::kTensors, 4, tensorCount);
  const uint64_t operators = fb.vector(subgraph, subgraph_field::kOperators, 4, operatorCount);
  if (fb.bad) return false;

  // The count cannot ask for memory out of proportion to the file: vector() has already required
  // four bytes of the file for each entry.
  graph.tensors.resize(tensorCount);
  for (uint32_t i = 0; i < tensorCount && !fb.bad; ++i) {
    TfliteTensor& t = graph.tensors[i];
    const uint64_t tensor = fb.follow(tensors + 4 * uint64_t{i});
    t.name = fb.string(tensor, tensor_field::kName);
    t.shape = fb.ints(tensor, tensor_field::kShape);
    // A writer may leave out a field that holds its default, so an absent type means float32, not
    // an error.
    t.type = fb.scalar<int8_t>(tensor, tensor_field::kType, kTfliteFloat32);
    const uint64_t quant = fb.table(tensor, tensor_field::kQuantisation);
    t.scales = fb.values<float>(quant, quant_field::kScale);
    t.zeroPoints = fb.values<int64_t>(quant, quant_field::kZeroPoint);
    t.quantisedAxis = fb.scalar<int32_t>(quant, quant_field::kQuantisedDimension, 0);
    // The single scale and zero point are filled for per-tensor quantisation alone. A tensor with
    // several scales keeps quantised at its default, and its values have to be taken from the
    // lists.
    if (t.scales.size() == 1) {
      t.quantised = true;
      t.scale = t.scales[0];
      t.zeroPoint = t.zeroPoints.size() == 1 ? t.zeroPoints[0] : 0;
    }
    // Buffer 0 is the schema's empty buffer, which also stands for an absent field, so it means no
    // constant data and is accepted even in a file without buffers.
    const uint32_t buffer = fb.scalar<uint32_t>(tensor, tensor_field::kBuffer, 0);
    if (buffer >= bufferCount && buffer != 0) {
      return refuse(TfliteRefusal::kMalformed, "tensor " + std::to_string(i) + " names buffer " +
                                                   std::to_string(buffer) + " of " + std::to_string(bufferCount));
    }
    if (buffer != 0) {
      uint32_t bytes = 0;
      const uint64_t first = fb.vector(fb.follow(buffers + 4 * uint64_t{buffer}), 0, 1, bytes);
      // An empty buffer leaves data unset, so the tensor counts as one without constant contents,
      // not as a constant of 0 bytes.
      if (bytes != 0) {
        t.data = fb.at(first);
        t.dataSize = bytes;
      }
    }
    const std::string fault = fb.bad ? std::string() : tensorFault(t);
    if (!fault.empty()) return refuse(TfliteRefusal::kMalformed, "tensor " + std::to_string(i) + " " + fault);
  }

  graph.operators.resize(operatorCount);
  for (uint32_t i = 0; i < operatorCount && !fb.bad; ++i) {
    TfliteOperator& op = graph.operators[i];
    const uint64_t entry = fb.follow(operators + 4 * uint64_t{i});
    const uint32_t opcode = fb.scalar<uint32_t>(entry, operator_field::kOpcodeIndex, 0);
    if (opcode >= codeCount) {
      return refuse(TfliteRefusal::kMalformed, "operator " + std::to_string(i) + " names opcode " +
                                                   std::to_string(opcode) + " of " + std::to_string(codeCount));
    }
    // The byte-wide code is what older writers fill (and all Arm NN 20.08's
    // parser reads); newer ones write both, the byte saying 127 for a code
    // beyond it. Two codes that disagree would have the runtime check one
    // operator and a parser build another.
    const uint64_t code = fb.follow(codes + 4 * uint64_t{opcode});
    const int32_t narrow = fb.scalar<int8_t>(code, code_field::kDeprecatedBuiltin, 0);
    const int32_t wide = fb.scalar<int32_t>(code, code_field::kBuiltin, 0);
    if (wide != 0 && narrow != wide && narrow != kTfliteBeyondByteCodes) {
      return refuse(TfliteRefusal::kMalformed, "operator " + std::to_string(i) + " of opcode " +
                                                   std::to_string(opcode) + ", which says both " +
                                                   std::to_string(narrow) + " and " + std::to_string(wide));
    }
    // A byte of 3 with the wide field absent gives 3, and a byte of 127 with a wide code of 130
    // gives 130. An absent wide field reads as 0, which is why the test above does not count 0 as
    // a disagreement.
    op.code = narrow == kTfliteBeyondByteCodes ? wide : narrow;
    op.inputs = fb.ints(entry, operator_field::kInputs);
    op.outputs = fb.ints(entry, operator_field::kOutputs);
    // An operator without a row is refused as unsupported, not malformed: the file may be valid,
    // but nothing here can check or run it.
    const TfliteOperatorRow* row = findTfliteOperator(op.code);
    if (row == nullptr) {
      return refuse(TfliteRefusal::kUnsupported,
                    "operator " + std::to_string(i) + " (" + tfliteOperatorName(op.code) + "): not an operator this runtime runs");
    }
    // This has to precede checkOperator, which indexes the tensors by these operands. Outputs are
    // given no optional mask, so -1 is refused there.
    if (!inRange(op.inputs, tensorCount, row->optionalInputs) || !inRange(op.outputs, tensorCount)) {
      return refuse(TfliteRefusal::kMalformed, "operator " + std::to_string(i) + " (" + tfliteOperatorName(op.code) +
                                                   ") names a tensor the subgraph does not have");
    }
    // Options are read before checkOperator so that the row's check sees them in op.
    if (!readOptions(fb, entry, *row, op)) {
      return refuse(TfliteRefusal::kMalformed, tfliteOperatorLabel(graph, i) +
                                                   ": without the options it takes, or with options of another operator");
    }
    const TfliteCheck check = checkOperator(graph, op, *row);
    if (!check.passed()) return refuse(check.kind, tfliteOperatorLabel(graph, i) + ": " + check.why);
  }
  graph.inputs = fb.ints(subgraph, subgraph_field::kInputs);
  graph.outputs = fb.ints(subgraph, subgraph_field::kOutputs);
  // Catches a failed read from either loop above as well as from these two lists; the loops only
  // stop on fb.bad and leave the return to this test.
  if (fb.bad) return false;
  if (!inRange(graph.inputs, tensorCount) || !inRange(graph.outputs, tensorCount)) {
    return refuse(TfliteRefusal::kMalformed, "subgraph inputs or outputs name a tensor it does not have");
  }
  // Inputs and outputs are found by name (Arm NN's parser binds the first
  // of a name), so each name is one tensor's.
  for (int side = 0; side < 2; ++side) {
    const std::vector<int32_t>& ends = side == 0 ? graph.inputs : graph.outputs;
    const std::string what = side == 0 ? "input " : "output ";
    for (size_t i = 0; i < ends.size(); ++i) {
      const TfliteTensor& t = graph.tensors[static_cast<size_t>(ends[i])];
      if (t.scales.size() > 1) {
        return refuse(TfliteRefusal::kMalformed, what + tensorLabel(graph, ends[i]) + " with " +
                                                     std::to_string(t.scales.size()) + " scales where one is taken");
      }
      for (size_t j = 0; j < i; ++j) {
        // Listing one tensor twice is allowed, as the name still leads to the same tensor. Inputs
        // are compared with inputs and outputs with outputs, so a name shared between the two
        // sides is not refused.
        if (graph.tensors[static_cast<size_t>(ends[j])].name == t.name && ends[j] != ends[i]) {
          return refuse(TfliteRefusal::kMalformed, what + tensorLabel(graph, ends[i]) + " named as " + what +
                                                       tensorLabel(graph, ends[j]));
        }
      }
    }
  }
  why.clear();
  if (kind != nullptr) *kind = TfliteRefusal::kNone;
  return true;
}

// Estimates the work as output elements times the multiply-adds behind each. Operators other than
// the two convolutions and average pooling count one per output element, and just the first output
// is counted.
uint64_t tfliteMultiplyAdds(const TfliteGraph& graph) {
  uint64_t total = 0;
  for (const TfliteOperator& op : graph.operators) {
    if (op.outputs.empty() || op.outputs[0] < 0 || static_cast<size_t>(op.outputs[0]) >= graph.tensors.size()) continue;
    const int64_t out = graph.tensors[static_cast<size_t>(op.outputs[0])].elements();
    // elements() gives -1 for a shape it cannot count, which would become an enormous number in
    // the unsigned sum.
    if (out < 1) continue;
    uint64_t perElement = 1;
    const bool conv = op.code == kTfliteConv2d || op.code == kTfliteDepthwiseConv2d;
    if (conv && op.inputs.size() >= 2 && op.inputs[1] >= 0) {
      const std::vector<int32_t>& f = graph.tensors[static_cast<size_t>(op.inputs[1])].shape;
      if (f.size() == 4) {
        // CONV_2D filters are laid out as output channels, height, width, input channels, and each
        // output element sums over all input channels; a depthwise one reads a single channel. For
        // example, a 1x112x112x32 output has 401408 elements, and a 32x3x3x3 filter costs 27 for
        // each, 10838016 in total.
        perElement = static_cast<uint64_t>(f[1]) * static_cast<uint64_t>(f[2]) *
                     (op.code == kTfliteConv2d ? static_cast<uint64_t>(f[3]) : 1);
      }
    } else if (op.code == kTfliteAveragePool2d) {
      // A filter size below 1 counts as 1, so it can neither cancel the operator's cost nor turn
      // into a huge unsigned value. A 7x7 window costs 49 per element.
      perElement = static_cast<uint64_t>(std::max(op.filterH, 1)) * static_cast<uint64_t>(std::max(op.filterW, 1));
    }
    total += static_cast<uint64_t>(out) * perElement;
  }
  return total;
}

}  // namespace xdnn_host
