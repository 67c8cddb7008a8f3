// SPDX-License-Identifier: Apache-2.0
#include "tflite/tflite_graph.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace xdnn_host {
namespace {

// Fields of the schema's tables, by number.
namespace model_field {
constexpr int kOperatorCodes = 1, kSubgraphs = 2, kBuffers = 4;
}
namespace code_field {
constexpr int kDeprecatedBuiltin = 0, kBuiltin = 3;
}
namespace subgraph_field {
constexpr int kTensors = 0, kInputs = 1, kOutputs = 2, kOperators = 3;
}
namespace tensor_field {
constexpr int kShape = 0, kType = 1, kBuffer = 2, kName = 3, kQuantisation = 4;
}
namespace quant_field {
constexpr int kScale = 2, kZeroPoint = 3, kQuantizedDimension = 6;
}
namespace operator_field {
constexpr int kOpcodeIndex = 0, kInputs = 1, kOutputs = 2, kOptionsType = 3, kOptions = 4;
}

// BuiltinOptions union members of the operators read here.
constexpr uint8_t kConv2dOptions = 1, kDepthwiseOptions = 2, kPool2dOptions = 5, kConcatOptions = 10,
                  kAddOptions = 11, kMulOptions = 21;
// Those of the further operators the XNNPACK back end runs; read when the
// file gives them (their checks are the back end's).
constexpr uint8_t kFullyConnectedOptions = 8, kSoftmaxOptions = 9, kResizeBilinearOptions = 15,
                  kReducerOptions = 27, kSubOptions = 28, kDivOptions = 29, kSqueezeOptions = 30,
                  kTransposeConvOptions = 49, kResizeNearestOptions = 74, kLeakyReluOptions = 75,
                  kDepthToSpaceOptions = 94;

// A bounds-checked view of flatbuffer bytes. Every read that would leave the
// bytes sets `bad` and yields a zero value, so a reader runs to its end and
// checks once.
class Flatbuffer {
 public:
  Flatbuffer(const uint8_t* data, size_t size) : mData(data), mSize(size) {}

  bool bad = false;

  bool fits(uint64_t position, uint64_t length) {
    if (position <= mSize && length <= mSize - position) return true;
    bad = true;
    return false;
  }

  template <typename T>
  T scalarAt(uint64_t position) {
    T value{};
    if (fits(position, sizeof(T))) memcpy(&value, mData + position, sizeof(T));
    return value;  // flatbuffers are little-endian, as are the hosts this runs on
  }

  // The table an offset at `position` leads to; 0 when it leaves the bytes.
  uint64_t follow(uint64_t position) {
    const uint64_t target = position + scalarAt<uint32_t>(position);
    return fits(target, 4) ? target : 0;
  }

  // Position of field `index` of the table at `table`, or 0 when absent.
  uint64_t field(uint64_t table, int index) {
    if (table == 0) return 0;
    const int64_t vtable = static_cast<int64_t>(table) - scalarAt<int32_t>(table);
    if (vtable < 0 || !fits(static_cast<uint64_t>(vtable), 4)) return 0;
    const uint16_t vtableBytes = scalarAt<uint16_t>(static_cast<uint64_t>(vtable));
    const uint64_t slot = 4 + 2 * static_cast<uint64_t>(index);
    if (slot + 2 > vtableBytes) return 0;
    const uint16_t offset = scalarAt<uint16_t>(static_cast<uint64_t>(vtable) + slot);
    return offset == 0 ? 0 : table + offset;
  }

  template <typename T>
  T scalar(uint64_t table, int index, T fallback) {
    const uint64_t at = field(table, index);
    return at == 0 ? fallback : scalarAt<T>(at);
  }

  uint64_t table(uint64_t table, int index) {
    const uint64_t at = field(table, index);
    return at == 0 ? 0 : follow(at);
  }

  // A vector field: the position of its first element and its length, each
  // element `elementBytes` long and inside the bytes. Absent: length 0.
  uint64_t vector(uint64_t table, int index, uint64_t elementBytes, uint32_t& length) {
    length = 0;
    const uint64_t at = table == 0 ? 0 : field(table, index);
    if (at == 0) return 0;
    const uint64_t start = follow(at);
    if (start == 0) return 0;
    const uint32_t count = scalarAt<uint32_t>(start);
    if (!fits(start + 4, uint64_t{count} * elementBytes)) return 0;
    length = count;
    return start + 4;
  }

  std::vector<int32_t> ints(uint64_t table, int index) {
    uint32_t length = 0;
    const uint64_t first = vector(table, index, 4, length);
    std::vector<int32_t> values(length);
    for (uint32_t i = 0; i < length; ++i) values[i] = scalarAt<int32_t>(first + 4 * uint64_t{i});
    return values;
  }

  std::string string(uint64_t table, int index) {
    uint32_t length = 0;
    const uint64_t first = vector(table, index, 1, length);
    return length == 0 ? std::string() : std::string(reinterpret_cast<const char*>(mData + first), length);
  }

  const uint8_t* at(uint64_t position) const { return mData + position; }

 private:
  const uint8_t* mData;
  size_t mSize;
};

bool knownOperator(int32_t code) {
  switch (code) {
    case kTfliteAdd:
    case kTfliteAveragePool2d:
    case kTfliteConcatenation:
    case kTfliteConv2d:
    case kTfliteDepthwiseConv2d:
    case kTfliteMul:
    case kTfliteRelu:
    case kTfliteRelu6:
    case kTfliteReshape:
      return true;
    default:
      return false;
  }
}

// The BuiltinOptions member each operator of the model tool carries.
uint8_t optionsTypeOf(int32_t code) {
  switch (code) {
    case kTfliteConv2d: return kConv2dOptions;
    case kTfliteDepthwiseConv2d: return kDepthwiseOptions;
    case kTfliteAveragePool2d: return kPool2dOptions;
    case kTfliteConcatenation: return kConcatOptions;
    case kTfliteAdd: return kAddOptions;
    case kTfliteMul: return kMulOptions;
    default: return 0;
  }
}

// The options of the convolutions and of the pooling open with the same
// three fields: padding, stride_w, stride_h.
void readWindowOptions(Flatbuffer& fb, uint64_t options, TfliteOperator& out) {
  out.padding = fb.scalar<int8_t>(options, 0, 0);
  out.strideW = fb.scalar<int32_t>(options, 1, 0);
  out.strideH = fb.scalar<int32_t>(options, 2, 0);
}

// dilation_w_factor and dilation_h_factor from field `first` on (1 when absent).
void readDilation(Flatbuffer& fb, uint64_t options, int first, TfliteOperator& out) {
  out.dilationW = fb.scalar<int32_t>(options, first, 1);
  out.dilationH = fb.scalar<int32_t>(options, first + 1, 1);
}

// Reads the options of the operators the runtime knows. False when the
// options' type names a table that is absent, or when an operator that
// takes options (every one the model tool writes but the activations and
// the reshape) carries none or another kind: parsers given such a file read
// options that are not there.
// The options of the further operators, when present and of their kind.
void readFurtherOptions(Flatbuffer& fb, uint8_t type, uint64_t options, TfliteOperator& out) {
  bool known = true;
  switch (type) {
    case kFullyConnectedOptions:
      out.activation = fb.scalar<int8_t>(options, 0, 0);
      out.keepNumDims = fb.scalar<uint8_t>(options, 2, 0) != 0;
      break;
    case kSoftmaxOptions: out.beta = fb.scalar<float>(options, 0, 0.0f); break;
    case kResizeBilinearOptions:
      out.alignCorners = fb.scalar<uint8_t>(options, 2, 0) != 0;
      out.halfPixelCenters = fb.scalar<uint8_t>(options, 3, 0) != 0;
      break;
    case kResizeNearestOptions:
      out.alignCorners = fb.scalar<uint8_t>(options, 0, 0) != 0;
      out.halfPixelCenters = fb.scalar<uint8_t>(options, 1, 0) != 0;
      break;
    case kReducerOptions: out.keepDims = fb.scalar<uint8_t>(options, 0, 0) != 0; break;
    case kSubOptions:
    case kDivOptions: out.activation = fb.scalar<int8_t>(options, 0, 0); break;
    case kSqueezeOptions: out.squeezeDims = fb.ints(options, 0); break;
    case kTransposeConvOptions:
      readWindowOptions(fb, options, out);
      out.activation = fb.scalar<int8_t>(options, 3, 0);
      break;
    case kLeakyReluOptions: out.alpha = fb.scalar<float>(options, 0, 0.0f); break;
    case kDepthToSpaceOptions: out.blockSize = fb.scalar<int32_t>(options, 0, 0); break;
    case kPool2dOptions:
      readWindowOptions(fb, options, out);
      out.filterW = fb.scalar<int32_t>(options, 3, 0);
      out.filterH = fb.scalar<int32_t>(options, 4, 0);
      out.activation = fb.scalar<int8_t>(options, 5, 0);
      break;
    default: known = false; break;
  }
  out.hasOptions = known;
}

bool readOptions(Flatbuffer& fb, uint64_t op, TfliteOperator& out) {
  const uint8_t type = fb.scalar<uint8_t>(op, operator_field::kOptionsType, 0);
  const uint64_t options = fb.table(op, operator_field::kOptions);
  if (type != 0 && options == 0) return false;
  if (!knownOperator(out.code)) {
    if (options != 0) readFurtherOptions(fb, type, options, out);
    return true;
  }
  const uint8_t expected = optionsTypeOf(out.code);
  if (expected == 0) return true;
  if (type != expected) return false;
  out.hasOptions = true;
  switch (out.code) {
    case kTfliteConv2d:
      readWindowOptions(fb, options, out);
      out.activation = fb.scalar<int8_t>(options, 3, 0);
      readDilation(fb, options, 4, out);
      break;
    case kTfliteDepthwiseConv2d:
      readWindowOptions(fb, options, out);
      out.depthMultiplier = fb.scalar<int32_t>(options, 3, 0);
      out.activation = fb.scalar<int8_t>(options, 4, 0);
      readDilation(fb, options, 5, out);
      break;
    case kTfliteAveragePool2d:
      readWindowOptions(fb, options, out);
      out.filterW = fb.scalar<int32_t>(options, 3, 0);
      out.filterH = fb.scalar<int32_t>(options, 4, 0);
      out.activation = fb.scalar<int8_t>(options, 5, 0);
      break;
    case kTfliteConcatenation:
      out.axis = fb.scalar<int32_t>(options, 0, 0);
      out.activation = fb.scalar<int8_t>(options, 1, 0);
      break;
    default:  // add, mul
      out.activation = fb.scalar<int8_t>(options, 0, 0);
      break;
  }
  return true;
}

// Every index names a tensor. TFLite writes -1 for an omitted optional
// input (a fully connected layer without bias, say), which `optional`
// allows; none of the operators the runtime knows has one the file may omit
// that way (a convolution without bias has two inputs).
bool inRange(const std::vector<int32_t>& indices, size_t count, bool optional = false) {
  for (int32_t index : indices) {
    if (index == -1 && optional) continue;
    if (index < 0 || static_cast<size_t>(index) >= count) return false;
  }
  return true;
}

size_t rankOf(const TfliteGraph& graph, int32_t index) { return graph.tensors[static_cast<size_t>(index)].shape.size(); }

const std::vector<int32_t>& shapeOf(const TfliteGraph& graph, int32_t index) {
  return graph.tensors[static_cast<size_t>(index)].shape;
}

// Weights that fit the input: [O, H, W, C] for a convolution over C
// channels, [1, H, W, C * M] for a depthwise one; a bias of one value per
// output channel.
bool weightsFit(const TfliteGraph& graph, const TfliteOperator& op) {
  const std::vector<int32_t>& in = shapeOf(graph, op.inputs[0]);
  const std::vector<int32_t>& w = shapeOf(graph, op.inputs[1]);
  const bool fit = op.code == kTfliteConv2d ? w[3] == in[3] : w[0] == 1 && w[3] % in[3] == 0;
  const int32_t outChannels = op.code == kTfliteConv2d ? w[0] : w[3];
  return fit && (op.inputs.size() == 2 || shapeOf(graph, op.inputs[2]) == std::vector<int32_t>{outChannels});
}

// Whether `out` is the shape of a and b broadcast against each other
// (aligned to the right, each dimension equal or 1).
bool broadcastsTo(const std::vector<int32_t>& a, const std::vector<int32_t>& b, const std::vector<int32_t>& out) {
  const size_t rank = std::max(a.size(), b.size());
  if (out.size() != rank) return false;
  for (size_t i = 0; i < rank; ++i) {
    const int32_t x = i < rank - a.size() ? 1 : a[i - (rank - a.size())];
    const int32_t y = i < rank - b.size() ? 1 : b[i - (rank - b.size())];
    if (x != y && x != 1 && y != 1) return false;
    if (out[i] != std::max(x, y)) return false;
  }
  return true;
}

// The operator's operands and options within what any reader of them may
// assume: operand counts, ranks, and strides, windows and dilations of at
// least 1 (a parser divides by them), outputs of the shape an addition or
// product of its inputs makes.
bool operatorSound(const TfliteGraph& graph, const TfliteOperator& op) {
  const size_t in = op.inputs.size(), out = op.outputs.size();
  switch (op.code) {
    case kTfliteConv2d:
    case kTfliteDepthwiseConv2d:
      return (in == 2 || in == 3) && out == 1 && rankOf(graph, op.inputs[0]) == 4 && rankOf(graph, op.inputs[1]) == 4 &&
             weightsFit(graph, op) && op.strideH >= 1 && op.strideW >= 1 && op.dilationH >= 1 && op.dilationW >= 1;
    case kTfliteAveragePool2d:
      return in == 1 && out == 1 && rankOf(graph, op.inputs[0]) == 4 && op.strideH >= 1 && op.strideW >= 1 &&
             op.filterH >= 1 && op.filterW >= 1;
    case kTfliteAdd:
    case kTfliteMul:
      return in == 2 && out == 1 &&
             broadcastsTo(shapeOf(graph, op.inputs[0]), shapeOf(graph, op.inputs[1]), shapeOf(graph, op.outputs[0]));
    case kTfliteRelu:
    case kTfliteRelu6:
      return in == 1 && out == 1;
    case kTfliteReshape:
      return (in == 1 || in == 2) && out == 1;
    case kTfliteConcatenation: {
      if (in < 1 || out != 1) return false;
      const int64_t rank = static_cast<int64_t>(rankOf(graph, op.outputs[0]));
      for (int32_t index : op.inputs) {
        if (static_cast<int64_t>(rankOf(graph, index)) != rank) return false;
      }
      return op.axis >= -rank && op.axis < rank;
    }
    default:
      return true;
  }
}

}  // namespace

int64_t TfliteTensor::elements() const {
  int64_t count = 1;
  for (int32_t d : shape) {
    if (d < 1) return -1;
    count *= d;
    if (count > std::numeric_limits<int32_t>::max()) return -1;
  }
  return count;
}

bool readTfliteGraph(const uint8_t* data, size_t size, TfliteGraph& graph, std::string& why) {
  graph = TfliteGraph();
  why = "truncated or malformed TFLite file";
  if (data == nullptr || size < 8) return false;
  Flatbuffer fb(data, size);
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

  graph.tensors.resize(tensorCount);
  for (uint32_t i = 0; i < tensorCount && !fb.bad; ++i) {
    TfliteTensor& t = graph.tensors[i];
    const uint64_t tensor = fb.follow(tensors + 4 * uint64_t{i});
    t.name = fb.string(tensor, tensor_field::kName);
    t.shape = fb.ints(tensor, tensor_field::kShape);
    t.type = fb.scalar<int8_t>(tensor, tensor_field::kType, kTfliteFloat32);
    const uint64_t quant = fb.table(tensor, tensor_field::kQuantisation);
    uint32_t scales = 0, points = 0;
    const uint64_t scale = fb.vector(quant, quant_field::kScale, 4, scales);
    const uint64_t point = fb.vector(quant, quant_field::kZeroPoint, 8, points);
    if (scales == 1) {
      t.quantised = true;
      t.scale = fb.scalarAt<float>(scale);
      t.zeroPoint = points == 1 ? fb.scalarAt<int64_t>(point) : 0;
    }
    t.scales.resize(scales);
    for (uint32_t s = 0; s < scales; ++s) t.scales[s] = fb.scalarAt<float>(scale + 4 * uint64_t{s});
    for (uint32_t p = 0; p < points; ++p) t.zeroPointsZero &= fb.scalarAt<int64_t>(point + 8 * uint64_t{p}) == 0;
    t.quantizedDimension = fb.scalar<int32_t>(quant, quant_field::kQuantizedDimension, 0);
    if (t.shape.size() > 8 || (!t.shape.empty() && t.elements() < 1)) {
      why = "tensor " + std::to_string(i) + " of rank above 8, a dimension below 1 or more than 2^31 elements";
      return false;
    }
    const uint32_t buffer = fb.scalar<uint32_t>(tensor, tensor_field::kBuffer, 0);
    if (buffer >= bufferCount && buffer != 0) {
      why = "tensor " + std::to_string(i) + " names buffer " + std::to_string(buffer) + " of " +
            std::to_string(bufferCount);
      return false;
    }
    if (buffer != 0) {
      uint32_t bytes = 0;
      const uint64_t first = fb.vector(fb.follow(buffers + 4 * uint64_t{buffer}), 0, 1, bytes);
      if (bytes != 0) {
        t.data = fb.at(first);
        t.dataSize = bytes;
      }
    }
  }

  graph.operators.resize(operatorCount);
  for (uint32_t i = 0; i < operatorCount && !fb.bad; ++i) {
    TfliteOperator& op = graph.operators[i];
    const uint64_t entry = fb.follow(operators + 4 * uint64_t{i});
    const uint32_t opcode = fb.scalar<uint32_t>(entry, operator_field::kOpcodeIndex, 0);
    if (opcode >= codeCount) {
      why = "operator " + std::to_string(i) + " names opcode " + std::to_string(opcode) + " of " +
            std::to_string(codeCount);
      return false;
    }
    // The byte-wide code is what older writers fill; newer ones write both.
    const uint64_t code = fb.follow(codes + 4 * uint64_t{opcode});
    const int32_t narrow = fb.scalar<int8_t>(code, code_field::kDeprecatedBuiltin, 0);
    const int32_t wide = fb.scalar<int32_t>(code, code_field::kBuiltin, 0);
    op.code = narrow > wide ? narrow : wide;
    op.inputs = fb.ints(entry, operator_field::kInputs);
    op.outputs = fb.ints(entry, operator_field::kOutputs);
    if (!inRange(op.inputs, tensorCount, !knownOperator(op.code)) || !inRange(op.outputs, tensorCount)) {
      why = "operator " + std::to_string(i) + " names a tensor the subgraph does not have";
      return false;
    }
    if (!readOptions(fb, entry, op)) {
      why = "operator " + std::to_string(i) + " (builtin " + std::to_string(op.code) +
            ") without the options it takes, or with options of another operator";
      return false;
    }
    if (!operatorSound(graph, op)) {
      why = "operator " + std::to_string(i) + " (builtin " + std::to_string(op.code) +
            ") with operands or options outside what it takes";
      return false;
    }
  }
  graph.inputs = fb.ints(subgraph, subgraph_field::kInputs);
  graph.outputs = fb.ints(subgraph, subgraph_field::kOutputs);
  if (fb.bad) return false;
  if (!inRange(graph.inputs, tensorCount) || !inRange(graph.outputs, tensorCount)) {
    why = "subgraph inputs or outputs name a tensor it does not have";
    return false;
  }
  why.clear();
  return true;
}

uint64_t tfliteMultiplyAdds(const TfliteGraph& graph) {
  uint64_t total = 0;
  for (const TfliteOperator& op : graph.operators) {
    if (op.outputs.empty() || op.outputs[0] < 0 || static_cast<size_t>(op.outputs[0]) >= graph.tensors.size()) continue;
    const int64_t out = graph.tensors[static_cast<size_t>(op.outputs[0])].elements();
    if (out < 1) continue;
    uint64_t perElement = 1;
    const bool conv = op.code == kTfliteConv2d || op.code == kTfliteDepthwiseConv2d;
    if (conv && op.inputs.size() >= 2 && op.inputs[1] >= 0) {
      const std::vector<int32_t>& f = graph.tensors[static_cast<size_t>(op.inputs[1])].shape;
      if (f.size() == 4) {
        perElement = static_cast<uint64_t>(f[1]) * static_cast<uint64_t>(f[2]) *
                     (op.code == kTfliteConv2d ? static_cast<uint64_t>(f[3]) : 1);
      }
    } else if (op.code == kTfliteAveragePool2d) {
      perElement = static_cast<uint64_t>(std::max(op.filterH, 1)) * static_cast<uint64_t>(std::max(op.filterW, 1));
    }
    total += static_cast<uint64_t>(out) * perElement;
  }
  return total;
}

}  // namespace xdnn_host
