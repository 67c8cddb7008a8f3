// SPDX-License-Identifier: Apache-2.0
#include "tflite/tflite_graph.h"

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
constexpr int kScale = 2, kZeroPoint = 3;
}
namespace operator_field {
constexpr int kOpcodeIndex = 0, kInputs = 1, kOutputs = 2, kOptionsType = 3, kOptions = 4;
}

// BuiltinOptions union members of the operators read here.
constexpr uint8_t kConv2dOptions = 1, kDepthwiseOptions = 2, kPool2dOptions = 5, kConcatOptions = 10,
                  kAddOptions = 11, kMulOptions = 21;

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

void readOptions(Flatbuffer& fb, uint64_t op, TfliteOperator& out) {
  const uint8_t type = fb.scalar<uint8_t>(op, operator_field::kOptionsType, 0);
  const uint64_t options = fb.table(op, operator_field::kOptions);
  uint8_t expected = 0;
  switch (out.code) {
    case kTfliteConv2d: expected = kConv2dOptions; break;
    case kTfliteDepthwiseConv2d: expected = kDepthwiseOptions; break;
    case kTfliteAveragePool2d: expected = kPool2dOptions; break;
    case kTfliteConcatenation: expected = kConcatOptions; break;
    case kTfliteAdd: expected = kAddOptions; break;
    case kTfliteMul: expected = kMulOptions; break;
    default: return;
  }
  if (options == 0 || type != expected) return;
  out.hasOptions = true;
  switch (out.code) {
    case kTfliteConv2d:
      out.padding = fb.scalar<int8_t>(options, 0, 0);
      out.strideW = fb.scalar<int32_t>(options, 1, 0);
      out.strideH = fb.scalar<int32_t>(options, 2, 0);
      out.activation = fb.scalar<int8_t>(options, 3, 0);
      out.dilationW = fb.scalar<int32_t>(options, 4, 1);
      out.dilationH = fb.scalar<int32_t>(options, 5, 1);
      break;
    case kTfliteDepthwiseConv2d:
      out.padding = fb.scalar<int8_t>(options, 0, 0);
      out.strideW = fb.scalar<int32_t>(options, 1, 0);
      out.strideH = fb.scalar<int32_t>(options, 2, 0);
      out.depthMultiplier = fb.scalar<int32_t>(options, 3, 0);
      out.activation = fb.scalar<int8_t>(options, 4, 0);
      out.dilationW = fb.scalar<int32_t>(options, 5, 1);
      out.dilationH = fb.scalar<int32_t>(options, 6, 1);
      break;
    case kTfliteAveragePool2d:
      out.padding = fb.scalar<int8_t>(options, 0, 0);
      out.strideW = fb.scalar<int32_t>(options, 1, 0);
      out.strideH = fb.scalar<int32_t>(options, 2, 0);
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
}

bool inRange(const std::vector<int32_t>& indices, size_t count, bool allowOptional) {
  for (int32_t index : indices) {
    if (index == -1 && allowOptional) continue;
    if (index < 0 || static_cast<size_t>(index) >= count) return false;
  }
  return true;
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
    if (!inRange(op.inputs, tensorCount, true) || !inRange(op.outputs, tensorCount, false)) {
      why = "operator " + std::to_string(i) + " names a tensor the subgraph does not have";
      return false;
    }
    readOptions(fb, entry, op);
  }
  graph.inputs = fb.ints(subgraph, subgraph_field::kInputs);
  graph.outputs = fb.ints(subgraph, subgraph_field::kOutputs);
  if (fb.bad) return false;
  if (!inRange(graph.inputs, tensorCount, false) || !inRange(graph.outputs, tensorCount, false)) {
    why = "subgraph inputs or outputs name a tensor it does not have";
    return false;
  }
  why.clear();
  return true;
}

}  // namespace xdnn_host
