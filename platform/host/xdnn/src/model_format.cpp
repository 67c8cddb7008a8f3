// SPDX-License-Identifier: Apache-2.0
#include "model_format.h"

#include <cmath>
#include <set>

#include "byte_io.h"
#include "checked_size.h"
#include "element_types.h"
#include "file_header.h"

namespace xdnn_host {
namespace {

// Decodes and encodes model files and checks that their graphs make sense. decodeModel reads one
// graph at a time, limiting each count before it is used, and passes the finished graph to
// checkGraph, which in turn checks the tensors and then the operations. Problems travel as text:
// an empty string means good, and decodeModel puts the graph's number in front. Tensors share one
// index range, with the inputs first and the outputs after them, and operations refer to them by
// that index.
constexpr char kModelMagic[4] = {'X', 'D', 'N', 'M'};
constexpr uint32_t kModelVersion = 1;
constexpr FileHeaderRule kModelHeader = {kModelMagic, kModelVersion, kMaxGraphs, "not a model file (magic)",
                                         "unsupported model version ", "1 to 16 graphs expected"};

std::string checkTensor(const TensorDesc& t) {
  if (t.name.empty() || t.name.size() > kMaxNameLength) return "tensor name of 1 to 63 bytes expected";
  for (char ch : t.name) {
    // The casts matter where char is signed: a byte of 0x80 or more would otherwise be negative.
    // Only '!' to '~' pass.
    if (static_cast<unsigned char>(ch) <= ' ' || static_cast<unsigned char>(ch) > '~') {
      return "tensor '" + t.name + "': name with a blank or non-printable byte";
    }
  }
  const int32_t dims[4] = {t.n, t.h, t.w, t.c};
  for (int32_t d : dims) {
    if (d < 1 || d > kMaxDimension) return "tensor '" + t.name + "': dimension out of 1..65535";
  }
  int64_t elements = 0;
  // The product itself can overflow even though each dimension is in range: 65535 to the fourth
  // power is about 1.8e19, above the int64_t limit of about 9.2e18. Hence the checked
  // multiplication before the comparison.
  if (!checkedProduct({t.n, t.h, t.w, t.c}, elements) || elements > kMaxElements) {
    return "tensor '" + t.name + "': more than 2^24 elements";
  }
  if (!isKnownType(t.type)) return "tensor '" + t.name + "': unknown element type " + std::to_string(t.type);
  if (!isKnownFormat(t.format)) return "tensor '" + t.name + "': unknown format " + std::to_string(t.format);
  // The finite test is needed besides the comparison, since NaN <= 0 is false and NaN would pass.
  if (!std::isfinite(t.scale) || t.scale <= 0.0f) return "tensor '" + t.name + "': scale must be above 0";
  return std::string();
}

bool sameShape(const TensorDesc& a, const TensorDesc& b) {
  return a.n == b.n && a.h == b.h && a.w == b.w && a.c == b.c;
}

}  // namespace

// The nullptr for an unknown code doubles as the validity test in checkGraph, so a new operation
// needs a case both here and in opParamCount.
const char* opName(uint32_t code) {
  switch (code) {
    case kOpCopy:
      return "copy";
    case kOpScaleBias:
      return "scale_bias";
    case kOpBox3x3:
      return "box3x3";
    case kOpClamp:
      return "clamp";
    default:
      return nullptr;
  }
}

// scale_bias takes two values per channel, so 3 channels need 6. The result for an unknown code is
// -1, which no real parameter count can equal.
int64_t opParamCount(uint32_t code, int32_t channels) {
  switch (code) {
    case kOpCopy:
    case kOpBox3x3:
      return 0;
    case kOpScaleBias:
      return 2 * int64_t{channels};
    case kOpClamp:
      return 2;
    default:
      return -1;
  }
}

std::string checkGraph(const Graph& graph) {
  if (graph.inputs.empty() || graph.inputs.size() > kMaxTensorsPerSide) return "1 to 16 inputs expected";
  if (graph.outputs.empty() || graph.outputs.size() > kMaxTensorsPerSide) return "1 to 16 outputs expected";
  if (graph.ops.size() > kMaxOps) return "at most 64 operations expected";
  std::set<std::string> names;
  for (size_t i = 0; i < graph.tensorCount(); ++i) {
    const TensorDesc& t = graph.tensor(i);
    std::string why = checkTensor(t);
    if (!why.empty()) return why;
    // One set serves inputs and outputs alike, so an input and an output cannot share a name
    // either.
    if (!names.insert(t.name).second) return "tensor name '" + t.name + "' used twice";
  }
  for (size_t k = 0; k < graph.ops.size(); ++k) {
    const OpDesc& op = graph.ops[k];
    std::string where = "operation " + std::to_string(k) + ": ";
    // This comes before the parameter check, which builds its message from opName and would
    // otherwise construct a string from a null pointer.
    if (opName(op.code) == nullptr) return where + "unknown code " + std::to_string(op.code);
    if (op.src >= graph.tensorCount()) return where + "source tensor out of range";
    // With 2 inputs and 1 output, index 2 is the only valid destination. A source may be an input
    // or an output, so one operation can read what another writes.
    if (op.dst < graph.inputs.size() || op.dst >= graph.tensorCount()) {
      return where + "destination must be an output";
    }
    const TensorDesc& src = graph.tensor(op.src);
    const TensorDesc& dst = graph.tensor(op.dst);
    if (!sameShape(src, dst)) return where + "source and destination shapes differ";
    if (static_cast<int64_t>(op.params.size()) != opParamCount(op.code, src.c)) {
      return where + std::string(opName(op.code)) + " takes " +
             std::to_string(opParamCount(op.code, src.c)) + " parameters";
    }
    for (float p : op.params) {
      if (!std::isfinite(p)) return where + "parameter is not finite";
    }
    // The order of the two bounds is tested after the finite check, because a comparison with NaN
    // would let it through. Equal bounds are allowed.
    if (op.code == kOpClamp && op.params[0] > op.params[1]) return where + "clamp with lo above hi";
  }
  return std::string();
}

// The result is emptied first and filled only at the very end, so a failed call leaves it without
// graphs.
bool decodeModel(const uint8_t* data, size_t size, Model& result, std::string& why) {
  result.graphs.clear();
  Model model;  // handed over only when the whole file is good
  ByteReader in(data, size);
  uint32_t graphCount = 0;
  if (!readFileHeader(data, size, kModelHeader, in, graphCount, why)) return false;
  for (uint32_t g = 0; g < graphCount; ++g) {
    Graph graph;
    uint32_t inputCount = in.u32();
    uint32_t outputCount = in.u32();
    uint32_t opCount = in.u32();
    // These limits only keep the loops below short. Zero inputs or outputs get past them and are
    // refused later by checkGraph.
    if (!in.ok() || inputCount > kMaxTensorsPerSide || outputCount > kMaxTensorsPerSide || opCount > kMaxOps) {
      why = "graph " + std::to_string(g) + ": truncated or counts out of range";
      return false;
    }
    // The loop ends as soon as the reader fails; the shared test after both loops then reports the
    // truncation.
    for (uint32_t i = 0; i < inputCount + outputCount && in.ok(); ++i) {
      TensorDesc t;
      uint32_t nameLength = in.u32();
      if (nameLength > kMaxNameLength) {
        why = "graph " + std::to_string(g) + ": tensor name too long";
        return false;
      }
      t.name = in.text(nameLength);
      t.n = in.i32();
      t.h = in.i32();
      t.w = in.i32();
      t.c = in.i32();
      t.type = in.i32();
      t.format = in.i32();
      t.scale = in.f32();
      t.zeroPoint = in.i32();
      (i < inputCount ? graph.inputs : graph.outputs).push_back(std::move(t));
    }
    for (uint32_t k = 0; k < opCount && in.ok(); ++k) {
      OpDesc op;
      op.code = in.u32();
      op.src = in.u32();
      op.dst = in.u32();
      uint32_t paramCount = in.u32();
      // The first test caps the count at two values for each of up to 65535 channels, 131070 in
      // all, so multiplying by 4 stays within 32 bits. The second makes sure the bytes are there
      // before memory is set aside for them.
      if (paramCount > 2 * kMaxDimension || paramCount * 4u > in.remaining()) {
        why = "graph " + std::to_string(g) + ": truncated operation parameters";
        return false;
      }
      op.params.resize(paramCount);
      for (float& p : op.params) p = in.f32();
      graph.ops.push_back(std::move(op));
    }
    if (!in.ok()) {
      why = "graph " + std::to_string(g) + ": truncated";
      return false;
    }
    // The graph is checked only once it is complete, since operations refer to tensors by index.
    std::string problem = checkGraph(graph);
    if (!problem.empty()) {
      why = "graph " + std::to_string(g) + ": " + problem;
      return false;
    }
    model.graphs.push_back(std::move(graph));
  }
  if (in.remaining() != 0) {
    why = "trailing bytes after the last graph";
    return false;
  }
  result = std::move(model);
  return true;
}

// Writes the fields in the order decodeModel reads them, so the two must change together. Nothing
// is checked here: a graph that breaks the rules is written all the same and refused on decoding.
std::vector<uint8_t> encodeModel(const Model& model) {
  ByteWriter out;
  writeFileHeader(out, kModelHeader, model.graphs.size());
  for (const Graph& graph : model.graphs) {
    out.u32(static_cast<uint32_t>(graph.inputs.size()));
    out.u32(static_cast<uint32_t>(graph.outputs.size()));
    out.u32(static_cast<uint32_t>(graph.ops.size()));
    for (size_t i = 0; i < graph.tensorCount(); ++i) {
      const TensorDesc& t = graph.tensor(i);
      out.u32(static_cast<uint32_t>(t.name.size()));
      out.raw(t.name.data(), t.name.size());
      out.i32(t.n);
      out.i32(t.h);
      out.i32(t.w);
      out.i32(t.c);
      out.i32(t.type);
      out.i32(t.format);
      out.f32(t.scale);
      out.i32(t.zeroPoint);
    }
    for (const OpDesc& op : graph.ops) {
      out.u32(op.code);
      out.u32(op.src);
      out.u32(op.dst);
      out.u32(static_cast<uint32_t>(op.params.size()));
      for (float p : op.params) out.f32(p);
    }
  }
  return out.take();
}

}  // namespace xdnn_host
