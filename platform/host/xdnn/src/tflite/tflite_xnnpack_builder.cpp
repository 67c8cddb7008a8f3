// SPDX-License-Identifier: Apache-2.0
#include "tflite/tflite_xnnpack_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "model_format.h"
#include "tflite/tflite_operator_checks.h"
#include "tflite/tflite_xnnpack_operators.h"

namespace xdnn_host {

namespace {

// Ranks that readable and writable accept end here, so the operands they pass fit XNNPACK's own
// limit; defineExternals is stricter and stops at 4.
constexpr size_t kMaxRank = XNN_MAX_TENSOR_DIMS;

// Widens each extent to size_t, as XNNPACK's calls take it. A negative extent would wrap to a huge
// one, so shapes have to be checked before they get here.
std::vector<size_t> dims(const std::vector<int32_t>& shape) { return std::vector<size_t>(shape.begin(), shape.end()); }

// Feeds the memory tally in define. The default covers the 8-bit quantised types.
size_t elementBytes(xnn_datatype type) {
  switch (type) {
    case xnn_datatype_fp32:
    case xnn_datatype_qint32:
    case xnn_datatype_qcint32: return 4;
    case xnn_datatype_fp16: return 2;
    default: return 1;
  }
}

// IEEE half to float, every value exact.
float halfToFloat(uint16_t h) {
  // One sign bit, five exponent bits biased by 15, ten mantissa bits. 0x3E00 has exponent 15 and
  // mantissa 0x200, so the last branch gives 0x600 * 2^(15 - 25) = 1536 / 1024 = 1.5.
  const uint32_t sign = (h >> 15) & 1, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
  float magnitude;
  if (exponent == 0) {
    // Zero and subnormals have no implied leading bit and count in steps of 2^-24, so mantissa 1
    // is 2^-24 itself.
    magnitude = std::ldexp(static_cast<float>(mantissa), -24);
  } else if (exponent == 31) {
    magnitude = mantissa == 0 ? kXnnpackInf : std::numeric_limits<float>::quiet_NaN();
  } else {
    magnitude = std::ldexp(static_cast<float>(mantissa | 0x400), static_cast<int>(exponent) - 25);
  }
  // The sign is applied last, by negation, so a negative zero and a negative infinity keep theirs.
  return sign ? -magnitude : magnitude;
}

// An empty list passes too, so a tensor that names no zero points counts as having zeros.
bool zeroPointsZero(const TfliteTensor& t) {
  return std::all_of(t.zeroPoints.begin(), t.zeroPoints.end(), [](int64_t z) { return z == 0; });
}

}  // namespace

// Works out one axis of a sliding window: how many positions it takes and how much padding goes
// before and after. On false, `w` must not be used.
bool xnnpackWindow(int64_t size, int64_t kernel, int64_t stride, int64_t dilation, int32_t padding,
                   XnnpackWindow& w) {
  // The lower bounds keep the divisions below defined, and the upper ones keep the products in
  // 64-bit range.
  if (kernel < 1 || stride < 1 || dilation < 1 || kernel > kMaxDimension || stride > kMaxDimension ||
      dilation > kMaxDimension) {
    return false;
  }
  // The input cells one window reaches over: kernel 3 with dilation 2 spans 5.
  const int64_t span = (kernel - 1) * dilation + 1;
  if (padding == kTflitePadSame) {
    // SAME rounds size / stride up, then pads as much as the last window overhangs. Size 224,
    // kernel 3, stride 2: out = 112, total = 111 * 2 + 3 - 224 = 1, so before = 0 and after = 1;
    // an odd cell goes after.
    w.out = (size + stride - 1) / stride;
    // The floor of 0 matters when the stride skips past the end: size 4, kernel 1, stride 2 gives
    // 1 * 2 + 1 - 4 = -1, which would become a huge unsigned padding.
    const int64_t total = std::max<int64_t>((w.out - 1) * stride + span - size, 0);
    w.before = static_cast<uint32_t>(total / 2);
    w.after = static_cast<uint32_t>(total - total / 2);
    return true;
  }
  // The span test cannot be left to the formula below: size 2, span 3, stride 2 gives -1 / 2 + 1 =
  // 1 after truncation, a window that reads past the input.
  if (padding != kTflitePadValid || size < span) return false;
  w.out = (size - span) / stride + 1;
  w.before = w.after = 0;
  return true;
}

// Turns a fused activation into the output range that XNNPACK nodes clamp to. An activation that
// is no plain clamp returns false and leaves `lo` and `hi` unset.
bool xnnpackClamp(int32_t activation, float& lo, float& hi) {
  switch (activation) {
    case kTfliteActNone: lo = -kXnnpackInf; hi = kXnnpackInf; return true;
    case kTfliteActRelu: lo = 0.0f; hi = kXnnpackInf; return true;
    case kTfliteActReluN1To1: lo = -1.0f; hi = 1.0f; return true;
    case kTfliteActRelu6: lo = 0.0f; hi = 6.0f; return true;
    default: return false;
  }
}

// Tensors start without an id, not produced and not folded, and operators start live. An empty
// mFolded entry is what marks a tensor as not folded, so a folded one must hold at least one
// value.
XnnpackBuilder::XnnpackBuilder(const TfliteGraph& graph, xnn_subgraph_t subgraph, XnnpackWeights* store,
                               bool liveOnly)
    : mGraph(graph), mSubgraph(subgraph), mStore(store), mIds(graph.tensors.size(), XNN_INVALID_VALUE_ID),
      mProduced(graph.tensors.size(), 0), mLive(graph.operators.size(), 1), mFolded(graph.tensors.size()) {
  // With `liveOnly`, operators whose results no output needs are left out:
  // XNNPACK gives a value nothing reads no memory, and an operator writing
  // one would write through a null pointer.
  if (liveOnly) markLive();
}

// Externals come first, so that value() finds their ids instead of making internal values for
// them; then the live operators in graph order; then the copies of outputs. On false `why` holds
// the reason and the subgraph may be partly defined, so it cannot be used.
bool XnnpackBuilder::build() {
  if (!defineExternals()) return false;
  for (size_t i = 0; i < mGraph.operators.size(); ++i) {
    // Set before anything can fail, because fail() labels its message with this operator.
    mOp = i;
    // A skipped operator is not checked either, and its outputs stay unproduced.
    if (!mLive[i]) continue;
    const TfliteOperator& op = mGraph.operators[i];
    const XnnpackOperator* entry = findXnnpackOperator(op.code);
    if (entry == nullptr) return fail("not run by XNNPACK here");
    if (entry->needsOptions && !op.hasOptions) return fail("no options");
    if (!entry->define(*this, op)) return false;
    // The tally is tested after each operator because define adds to it as values are made,
    // scratch ones included. It is a plain sum that assumes no reuse of memory between values.
    if (mValueBytes > kMaxNetBytes) {
      return fail("the network's tensors need more than " + std::to_string(kMaxNetBytes >> 20) + " MiB");
    }
  }
  for (int32_t out : mGraph.outputs) {
    // A folded constant is not marked as produced, so a graph output that is only a dequantised
    // constant is refused here as well.
    if (!mProduced[static_cast<size_t>(out)]) return failGraph("an output no operator computes");
  }
  // Outputs later operators read were computed in XNNPACK's own memory:
  // copied out last.
  for (const auto& copy : mOutputCopies) {
    const std::vector<size_t> d = dims(tensor(copy.first).shape);
    // A reshape to the tensor's own shape serves as the copy: mIds holds the internal value that
    // operators wrote and read, copy.second the external one bound to the caller's memory.
    if (xnn_define_static_reshape(mSubgraph, d.size(), d.data(), mIds[static_cast<size_t>(copy.first)], copy.second,
                                  0) != xnn_status_success) {
      return failGraph("XNNPACK refuses the copy of an output");
    }
  }
  return true;
}

// One backward pass is enough because producers stand before their consumers: by the time an
// operator is visited, its later readers have already marked what they need. If A writes t1, B
// turns t1 into an output and C turns t1 into an unused t2, then C is dead while A and B are live.
void XnnpackBuilder::markLive() {
  std::vector<char> needed(mGraph.tensors.size(), 0);
  for (int32_t out : mGraph.outputs) needed[static_cast<size_t>(out)] = 1;
  for (size_t i = mGraph.operators.size(); i-- > 0;) {
    const TfliteOperator& op = mGraph.operators[i];
    bool live = false;
    // One needed output keeps the whole operator, even if its other outputs go unread.
    for (int32_t out : op.outputs) live |= needed[static_cast<size_t>(out)] != 0;
    mLive[i] = live;
    if (live) {
      for (int32_t in : op.inputs) {
        if (in >= 0) needed[static_cast<size_t>(in)] = 1;  // -1: an omitted optional input
      }
    }
  }
}

// For faults of the graph as a whole, where no operator is to blame and mOp would name the wrong
// one. Like fail(), it returns false so that a caller can return its result directly.
bool XnnpackBuilder::failGraph(const std::string& text) {
  why = text;
  return false;
}

bool XnnpackBuilder::fail(const std::string& text) {
  why = tfliteOperatorLabel(mGraph, mOp) + ": " + text;
  return false;
}

bool XnnpackBuilder::activationType(int32_t type) const {
  return type == kTfliteFloat32 || type == kTfliteUint8 || type == kTfliteInt8;
}

// A quantised activation carries one scale XNNPACK can divide by and a zero
// point of its codes' range.
bool XnnpackBuilder::quantisationUsable(const TfliteTensor& t) const {
  if (t.type == kTfliteFloat32) return true;
  // The zero point is 64 bits wide in the graph; holding it to the code range is what makes the
  // narrowing to int32_t in define lossless.
  const int64_t lo = t.type == kTfliteUint8 ? 0 : -128, hi = t.type == kTfliteUint8 ? 255 : 127;
  // std::isnormal turns away zero, subnormals, infinities and NaN, so ratios of scales can be
  // formed without dividing by zero.
  return t.quantised && std::isnormal(t.scale) && t.scale > 0.0f && t.zeroPoint >= lo && t.zeroPoint <= hi;
}

// Whatever is not an 8-bit type comes out as fp32, so a tensor's type has to pass activationType,
// or an equal test, before it is asked for here.
xnn_datatype XnnpackBuilder::datatypeOf(int32_t tensorType) const {
  switch (tensorType) {
    case kTfliteUint8: return xnn_datatype_quint8;
    case kTfliteInt8: return xnn_datatype_qint8;
    default: return xnn_datatype_fp32;
  }
}

// Both bounds are inclusive, and an omitted input (-1) counts towards the size. After it passes,
// inputs[0] to inputs[lo - 1] and outputs[0] can be indexed.
bool XnnpackBuilder::operands(const TfliteOperator& op, size_t lo, size_t hi) {
  if (op.inputs.size() < lo || op.inputs.size() > hi) {
    return fail(lo == hi ? "not " + std::to_string(lo) + " input(s)"
                         : "not " + std::to_string(lo) + " to " + std::to_string(hi) + " inputs");
  }
  if (op.outputs.size() != 1) return fail("not one output");
  return true;
}

// Checks a computed operand before any node is defined on it. Rank 0 stands for any rank from 1 to
// kMaxRank.
bool XnnpackBuilder::readable(int32_t index, size_t rank) {
  if (index < 0) return fail("an operand is missing");
  const TfliteTensor& t = tensor(index);
  // A folded DEQUANTIZE result has no data in the file, so the null test alone would take it for a
  // computed tensor and leave a value that no node writes.
  if (t.data != nullptr || !mFolded[static_cast<size_t>(index)].empty()) {
    return fail("a constant operand where it takes a computed one");
  }
  if (!activationType(t.type)) return fail("an operand of type " + tfliteTypeName(t.type));
  if (t.shape.empty() || t.shape.size() > kMaxRank || (rank != 0 && t.shape.size() != rank)) {
    return fail("an operand of rank " + std::to_string(t.shape.size()));
  }
  const int64_t elements = t.elements();
  if (elements < 1 || elements > kMaxElements) return fail("an operand without 1 to 2^24 elements");
  if (!quantisationUsable(t)) {
    return fail("a quantised operand without one normal scale above 0 and a zero point of its type's range");
  }
  // This enforces execution order: an operator may read graph inputs and results of operators
  // already defined, not later ones.
  if (!mProduced[static_cast<size_t>(index)]) return fail("reads a tensor no earlier operator computes");
  return true;
}

// Besides checking, this claims the output, so it is called once per operator and after
// readable(): the other way round, an operator reading its own output would pass.
bool XnnpackBuilder::writable(const TfliteOperator& op, size_t rank) {
  if (op.outputs.size() != 1) return fail("not one output");
  const int32_t out = op.outputs[0];
  const TfliteTensor& t = tensor(out);
  if (t.data != nullptr) return fail("writes a constant");
  if (!activationType(t.type)) return fail("an output of type " + tfliteTypeName(t.type));
  if (t.shape.empty() || t.shape.size() > kMaxRank || (rank != 0 && t.shape.size() != rank)) {
    return fail("an output of rank " + std::to_string(t.shape.size()));
  }
  if (t.elements() < 1 || t.elements() > kMaxElements) return fail("an output without 1 to 2^24 elements");
  if (!quantisationUsable(t)) {
    return fail("a quantised output without one normal scale above 0 and a zero point of its type's range");
  }
  // Each tensor has a single writer. Graph inputs were marked in defineExternals, and folded
  // constants show in mFolded.
  if (mProduced[static_cast<size_t>(out)] || !mFolded[static_cast<size_t>(out)].empty()) {
    return fail("writes a tensor computed before or a graph input");
  }
  mProduced[static_cast<size_t>(out)] = 1;
  return true;
}

// When the types differ, fail() sets the reason and supplies the false.
bool XnnpackBuilder::sameType(int32_t a, int32_t b) {
  return tensor(a).type == tensor(b).type || fail("operands of different element types");
}

// Compares exactly, without tolerance, and looks only at the type of `a`, so the two types must be
// known to match. It sets no reason; the caller has to.
bool XnnpackBuilder::sameQuantisation(int32_t a, int32_t b) const {
  return !quantised(a) || (tensor(a).scale == tensor(b).scale && tensor(a).zeroPoint == tensor(b).zeroPoint);
}

bool XnnpackBuilder::ratioWithin(double ratio, double lo, double hi, const char* what) {
  // The upper end is excluded. A NaN ratio fails both comparisons and is refused.
  if (ratio >= lo && ratio < hi) return true;
  return fail(std::string(what) + " outside the range XNNPACK rescales by");
}

// The single way to XNNPACK for values without constant data. It leaves `why` alone, so callers
// word the failure, and after a failure `id` is not to be relied on.
bool XnnpackBuilder::define(const TfliteTensor& t, xnn_datatype type, const void* data, uint32_t external,
                            uint32_t flags, uint32_t& id) {
  const std::vector<size_t> d = dims(t.shape);
  // Constants are left out of the tally, which counts only memory for computed tensors.
  if (data == nullptr) {
    uint64_t elements = 1;
    for (size_t extent : d) elements *= extent;  // each shape is checked: at most 2^24 elements
    mValueBytes += elements * elementBytes(type);
  }
  xnn_status status;
  if (type == xnn_datatype_fp32) {
    status = xnn_define_tensor_value(mSubgraph, type, d.size(), d.data(), data, external, flags, &id);
  } else {
    status = xnn_define_quantized_tensor_value(mSubgraph, type, static_cast<int32_t>(t.zeroPoint), t.scale, d.size(),
                                               d.data(), data, external, flags, &id);
  }
  return status == xnn_status_success;
}

// Graph inputs take external ids 0..I-1, outputs I..I+O-1, as the executor
// binds them.
bool XnnpackBuilder::defineExternals() {
  if (mGraph.inputs.empty() || mGraph.outputs.empty()) return failGraph("no inputs or no outputs");
  uint32_t external = 0;
  // Inputs on the first pass, outputs on the second, with one external counter running through
  // both: two inputs and one output get 0, 1 and 2.
  for (int i = 0; i < 2; ++i) {
    const std::vector<int32_t>& side = i == 0 ? mGraph.inputs : mGraph.outputs;
    for (int32_t index : side) {
      // An id already present means an earlier listing. Going on would overwrite it and leave the
      // first external value with no tensor behind it.
      if (mIds[static_cast<size_t>(index)] != XNN_INVALID_VALUE_ID) {
        return failGraph("a tensor listed twice among the inputs and outputs");
      }
      const TfliteTensor& t = tensor(index);
      if (!activationType(t.type)) {
        return failGraph("input or output '" + t.name + "' of type " + tfliteTypeName(t.type) +
                         " (XNNPACK takes float32, uint8 and int8)");
      }
      if (t.data != nullptr || t.shape.empty() || t.shape.size() > 4 || t.elements() < 1 ||
          t.elements() > kMaxElements) {
        return failGraph("input or output '" + t.name + "' a constant or of a shape outside the limits");
      }
      if (!quantisationUsable(t)) {
        return failGraph(tfliteTypeName(t.type) + " input or output '" + t.name +
                         "' without one scale above 0 and a zero point of its type's range");
      }
      const uint32_t flags = i == 0 ? XNN_VALUE_FLAG_EXTERNAL_INPUT : XNN_VALUE_FLAG_EXTERNAL_OUTPUT;
      uint32_t id = XNN_INVALID_VALUE_ID;
      if (!define(t, datatypeOf(t.type), nullptr, external, flags, id)) {
        return failGraph("XNNPACK refuses an input or output");
      }
      // XNNPACK reads past the operands of its kernels, and the caller's
      // output memory has no room after it: an output that operators also
      // read is computed in a value of XNNPACK's own and copied out.
      if (i == 1 && readByOperators(index)) {
        // The external id is set aside under the tensor's index before `id` is reused for the
        // internal value; operators then see only the internal one through mIds.
        mOutputCopies.emplace_back(index, id);
        id = XNN_INVALID_VALUE_ID;
        if (!define(t, datatypeOf(t.type), nullptr, XNN_INVALID_VALUE_ID, 0, id)) {
          return failGraph("XNNPACK refuses an input or output");
        }
      }
      mIds[static_cast<size_t>(index)] = id;
      ++external;
      // Outputs stay unproduced until an operator writes them, which build() verifies at the end.
      if (i == 0) mProduced[static_cast<size_t>(index)] = 1;
    }
  }
  return true;
}

// Reads by dead operators do not count: they are never defined, so they need no internal copy of
// the output.
bool XnnpackBuilder::readByOperators(int32_t index) const {
  for (size_t i = 0; i < mGraph.operators.size(); ++i) {
    const std::vector<int32_t>& in = mGraph.operators[i].inputs;
    if (mLive[i] && std::find(in.begin(), in.end(), index) != in.end()) return true;
  }
  return false;
}

// Makes a tensor's value on first use. `id` refers into mIds, so later calls return the same value
// and a writer and its readers meet there.
uint32_t XnnpackBuilder::value(int32_t index) {
  uint32_t& id = mIds[static_cast<size_t>(index)];
  if (id == XNN_INVALID_VALUE_ID &&
      !define(tensor(index), datatypeOf(tensor(index).type), nullptr, XNN_INVALID_VALUE_ID, 0, id)) {
    // Whatever the failed call left behind is cleared, so callers can compare against the invalid
    // id.
    id = XNN_INVALID_VALUE_ID;
  }
  return id;
}

// Makes an intermediate value that belongs to no tensor of the graph. It is not entered in mIds,
// so each call gives a new one; `scale` and `zeroPoint` have no effect for fp32.
uint32_t XnnpackBuilder::scratch(xnn_datatype type, const std::vector<int32_t>& shape, float scale,
                                 int64_t zeroPoint) {
  TfliteTensor t;
  t.shape = shape;
  t.scale = scale;
  t.zeroPoint = zeroPoint;
  uint32_t id = XNN_INVALID_VALUE_ID;
  return define(t, type, nullptr, XNN_INVALID_VALUE_ID, 0, id) ? id : XNN_INVALID_VALUE_ID;
}

// Constant data XNNPACK points at must outlive the runtimes made from the
// subgraph: with a store, a copy lives there (aligned); without, the
// subgraph is only checked and the data is not read.
const void* XnnpackBuilder::keep(const void* data, size_t bytes) {
  if (mStore == nullptr) return data;
  // Allocation failure comes back as null, which callers turn into a "no memory" reason instead of
  // an exception.
  std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[bytes]);
  if (!copy) return nullptr;
  memcpy(copy.get(), data, bytes);
  // The store holds owning pointers, so growing it does not move the bytes and addresses given to
  // XNNPACK earlier stay valid.
  mStore->push_back(std::move(copy));
  return mStore->back().get();
}

uint32_t XnnpackBuilder::floatScalar(float scalar) {
  uint32_t id = XNN_INVALID_VALUE_ID;
  return floatValue({scalar}, {1}, id) ? id : XNN_INVALID_VALUE_ID;
}

// Returns elements() floats, or null for anything else without setting a reason, so that each
// caller can say what it wanted.
const float* XnnpackBuilder::floatConstant(int32_t index) const {
  if (index < 0) return nullptr;
  const std::vector<float>& folded = mFolded[static_cast<size_t>(index)];
  // Folded values are looked at first because such a tensor has no data of its own in the file.
  if (!folded.empty()) return folded.data();
  const TfliteTensor& t = tensor(index);
  if (t.data == nullptr || t.type != kTfliteFloat32 || t.elements() < 1 ||
      t.dataSize != static_cast<size_t>(t.elements()) * 4) {
    return nullptr;
  }
  return reinterpret_cast<const float*>(t.data);  // buffers are aligned in the file; XNNPACK copies
}

// Expands a constant of float32, float16, int8, uint8 or int32 into floats, one per element.
bool XnnpackBuilder::realConstant(int32_t index, std::vector<float>& values) {
  const TfliteTensor& in = tensor(index);
  const int64_t count = in.elements();
  if (in.data == nullptr || count < 1 || count > kMaxElements) return fail("a constant without 1 to 2^24 elements");
  values.assign(static_cast<size_t>(count), 0.0f);
  if (in.type == kTfliteFloat32) {
    const float* data = floatConstant(index);
    if (data == nullptr) return fail("float32 data of another size than its shape");
    values.assign(data, data + count);
    return true;
  }
  if (in.type == kTfliteFloat16) {
    if (in.dataSize != static_cast<size_t>(count) * 2) return fail("float16 data of another size than its shape");
    for (int64_t i = 0; i < count; ++i) {
      uint16_t h;
      // memcpy avoids assuming that the data is aligned for 16-bit reads.
      memcpy(&h, in.data + 2 * i, 2);
      values[static_cast<size_t>(i)] = halfToFloat(h);
    }
    return true;
  }
  const size_t width = in.type == kTfliteInt32 ? 4 : 1;
  if (in.type != kTfliteInt8 && in.type != kTfliteUint8 && in.type != kTfliteInt32) {
    return fail("a constant of type " + tfliteTypeName(in.type));
  }
  if (in.dataSize != static_cast<size_t>(count) * width) return fail("constant data of another size than its shape");
  // Per tensor, or one scale per slice along the quantised dimension.
  const size_t scales = in.scales.size();
  const int32_t axis = in.quantisedAxis;
  // Even with a single scale the axis must lie within the shape, because it is used as an index
  // below. With several, their number must equal the extent of that axis, or the channel index
  // would run past `scales`.
  if (scales == 0 || axis < 0 || static_cast<size_t>(axis) >= in.shape.size() ||
      (scales != 1 && (scales != static_cast<size_t>(in.shape[static_cast<size_t>(axis)]) || !zeroPointsZero(in)))) {
    return fail("quantised data without one scale, or one per channel with zero points 0");
  }
  for (float s : in.scales) {
    if (!std::isfinite(s) || s <= 0.0f) return fail("a scale that is not above 0");
  }
  // Elements per step along the quantised axis. For shape {2, 3} and axis 0 it is 3, so element 4
  // belongs to channel (4 / 3) % 2 = 1; for the last axis it is 1.
  int64_t inner = 1;
  for (size_t d = static_cast<size_t>(axis) + 1; d < in.shape.size(); ++d) inner *= in.shape[d];
  for (int64_t i = 0; i < count; ++i) {
    const size_t channel = scales == 1 ? 0 : static_cast<size_t>((i / inner) % in.shape[static_cast<size_t>(axis)]);
    int64_t code;
    if (in.type == kTfliteInt32) {
      int32_t word;
      memcpy(&word, in.data + 4 * i, 4);
      code = word;
    } else {
      code = in.type == kTfliteInt8 ? static_cast<int8_t>(in.data[i]) : in.data[i];
    }
    const int64_t zero = scales == 1 ? in.zeroPoint : 0;
    // Worked in double because an int32 code can exceed the 24 bits a float holds. A uint8 code
    // 130 with zero point 128 and scale 0.5 gives 1.0.
    values[static_cast<size_t>(i)] = static_cast<float>(static_cast<double>(code - zero) * in.scales[channel]);
  }
  return true;
}

bool XnnpackBuilder::floatValue(std::vector<float> values, const std::vector<int32_t>& shape, uint32_t& id) {
  // mLocal owns the values for the case without a store, where keep() returns this very pointer.
  // The caller must give as many values as `shape` has elements; nothing here compares them.
  mLocal.push_back(std::move(values));
  const void* kept = keep(mLocal.back().data(), mLocal.back().size() * sizeof(float));
  if (kept == nullptr) return fail("no memory for its constants");
  const std::vector<size_t> d = dims(shape);
  return xnn(xnn_define_tensor_value(mSubgraph, xnn_datatype_fp32, d.size(), d.data(), kept, XNN_INVALID_VALUE_ID, 0,
                                     &id));
}

// Samples rows and columns with a depthwise convolution that has a single weight of 1 per channel:
// output (r, c) is input (r * stride[0] + offset[0], c * stride[1] + offset[1]) when `last` is
// set, and without the offsets when it is not. `inShape` must have four dimensions, channels last.
bool XnnpackBuilder::oneTap(uint32_t in, const std::vector<int32_t>& inShape, const uint32_t offset[2],
                            const uint32_t stride[2], bool last, uint32_t out) {
  uint32_t kernel[2], dilation[2];
  for (size_t a = 0; a < 2; ++a) {
    // A nonzero offset is reached with two taps spread by dilation: offset 3 gives kernel 2 and
    // dilation 3, a span of 4 whose far tap lies 3 cells on. Offset 0 needs one tap.
    kernel[a] = offset[a] > 0 ? 2 : 1;
    dilation[a] = offset[a] > 0 ? offset[a] : 1;
  }
  const int32_t channels = inShape[3];
  std::vector<float> weights(static_cast<size_t>(kernel[0] * kernel[1]) * static_cast<size_t>(channels), 0.0f);
  // Channels are the innermost dimension of the filter, so its last `channels` entries are the far
  // corner tap and its first ones the near corner. With a 1x1 kernel they coincide.
  if (last) {
    std::fill(weights.end() - channels, weights.end(), 1.0f);
  } else {
    std::fill(weights.begin(), weights.begin() + channels, 1.0f);
  }
  uint32_t filter = XNN_INVALID_VALUE_ID;
  return floatValue(std::move(weights), {1, static_cast<int32_t>(kernel[0]), static_cast<int32_t>(kernel[1]), channels},
                    filter) &&
         xnn(xnn_define_depthwise_convolution_2d(mSubgraph, 0, 0, 0, 0, kernel[0], kernel[1], stride[0], stride[1],
                                                 dilation[0], dilation[1], 1, static_cast<size_t>(channels),
                                                 -kXnnpackInf, kXnnpackInf, in, filter, XNN_INVALID_VALUE_ID, out, 0));
}

// A sampling that makes more rows or columns than `outShape` (its stride
// fits the input more often) is cropped by a second one-tap convolution
// whose left-out tap spans the extra ones.
bool XnnpackBuilder::pick(uint32_t in, const std::vector<int32_t>& inShape, const uint32_t offset[2],
                          const uint32_t stride[2], uint32_t out, const std::vector<int32_t>& outShape) {
  // Batch and channels are taken over from the output; only the two middle extents change below.
  std::vector<int32_t> made = outShape;
  uint32_t extra[2] = {0, 0}, unit[2] = {1, 1};
  for (size_t a = 0; a < 2; ++a) {
    const int64_t size = inShape[a + 1], span = int64_t{offset[a]} + 1;
    if (stride[a] < 1 || size < span) return fail("a sampling outside its input");
    // Size 7, offset 1, stride 2 gives (7 - 2) / 2 + 1 = 3 samples, at 1, 3 and 5. If the output
    // wants 2, `extra` is 1, and the second step's window of span 2 fits 3 - 2 + 1 = 2 times,
    // keeping samples 1 and 3.
    const int64_t count = (size - span) / stride[a] + 1;
    if (count < outShape[a + 1]) return fail("a sampling that does not make its output's shape");
    made[a + 1] = static_cast<int32_t>(count);
    extra[a] = static_cast<uint32_t>(count - outShape[a + 1]);
  }
  if (extra[0] == 0 && extra[1] == 0) return oneTap(in, inShape, offset, stride, true, out);
  const uint32_t sampled = scratch(xnn_datatype_fp32, made, 0.0f, 0);
  // The first step weights the far tap to apply the offset; the second weights the near one, so
  // the surplus falls off the end.
  return sampled != XNN_INVALID_VALUE_ID && oneTap(in, inShape, offset, stride, true, sampled) &&
         oneTap(sampled, made, extra, unit, false, out);
}

// Evaluates a DEQUANTIZE of a constant while building, without defining a node. The result reaches
// weights() and bias() through floatConstant.
bool XnnpackBuilder::foldDequantize(int32_t input, int32_t output) {
  const TfliteTensor& in = tensor(input);
  const TfliteTensor& out = tensor(output);
  if (out.type != kTfliteFloat32 || out.shape != in.shape) return fail("an output of another type or shape");
  if (mProduced[static_cast<size_t>(output)] || out.data != nullptr) return fail("writes a tensor computed before");
  if (in.type == kTfliteInt32 || in.type == kTfliteFloat32) return fail("dequantises a constant of type " + tfliteTypeName(in.type));
  std::vector<float> values;
  if (!realConstant(input, values)) return false;
  // realConstant has made at least one value, so the entry is not empty and counts as folded.
  // mProduced stays 0 on purpose: the tensor is a constant, not a computed value.
  mFolded[static_cast<size_t>(output)] = std::move(values);
  return true;
}

// Defines a filter to suit the activations: float32 from constants or folded values, otherwise
// 8-bit codes of the same type with one scale or one per output channel. `channelAxis` indexes
// `expected` and must also be the axis the tensor names.
bool XnnpackBuilder::weights(int32_t index, int32_t activationType, const std::vector<int32_t>& expected,
                             size_t channelAxis, uint32_t& id, const std::vector<int32_t>* as) {
  if (index < 0) return fail("weights missing");
  const TfliteTensor& t = tensor(index);
  if (t.shape != expected) return fail("weights of another shape");
  const int64_t count = t.elements();
  if (activationType == kTfliteFloat32) {
    // Tested ahead of floatConstant so that this case gets its own reason. Dequantised weights
    // have no data in the file and pass on.
    if (t.data != nullptr && (t.type == kTfliteInt8 || t.type == kTfliteUint8)) {
      return fail("8-bit weights with float32 activations (dynamic-range quantisation), which XNNPACK does not run");
    }
    const float* data = floatConstant(index);
    if (data == nullptr) return fail("weights neither float32 constants nor dequantised ones");
    const void* kept = keep(data, static_cast<size_t>(count) * 4);
    if (kept == nullptr) return fail("no memory for its weights");
    const std::vector<size_t> d = dims(t.shape);
    return xnn(xnn_define_tensor_value(mSubgraph, xnn_datatype_fp32, d.size(), d.data(), kept, XNN_INVALID_VALUE_ID,
                                       0, &id));
  }
  if (t.data == nullptr) return fail("weights not constant");
  if (t.type != activationType) {
    return fail(tfliteTypeName(t.type) + " weights with " + tfliteTypeName(activationType) + " activations");
  }
  // One byte per code, so the byte size has to equal the element count before keep() copies that
  // many.
  if (t.dataSize != static_cast<size_t>(count)) return fail("weights' data of another size than their shape");
  for (float s : t.scales) {
    if (!std::isnormal(s) || s <= 0.0f) return fail("weights with a scale that is not above 0");
  }
  const void* kept = keep(t.data, static_cast<size_t>(count));
  if (kept == nullptr) return fail("no memory for its weights");
  // `as` gives XNNPACK another shape over the same bytes in the same order, so it must have as
  // many elements as the tensor.
  const std::vector<size_t> d = dims(as != nullptr ? *as : t.shape);
  if (t.scales.size() == 1) {
    const int64_t lo = t.type == kTfliteUint8 ? 0 : -128, hi = t.type == kTfliteUint8 ? 255 : 127;
    // uint8 weights may have any zero point from 0 to 255, int8 weights only 0.
    if (t.zeroPoint < lo || t.zeroPoint > hi || (t.type == kTfliteInt8 && t.zeroPoint != 0)) {
      return fail("weights' zero point outside what XNNPACK takes");
    }
    return xnn(xnn_define_quantized_tensor_value(mSubgraph, datatypeOf(t.type), static_cast<int32_t>(t.zeroPoint),
                                                 t.scale, d.size(), d.data(), kept, XNN_INVALID_VALUE_ID, 0, &id));
  }
  // Per-channel scales are taken for int8 alone. A filter with one output channel and one scale
  // has already gone the per-tensor way above.
  if (t.type != kTfliteInt8 || t.scales.size() != static_cast<size_t>(expected[channelAxis]) ||
      t.quantisedAxis != static_cast<int32_t>(channelAxis) || !zeroPointsZero(t)) {
    return fail("weights with several scales, not one per output channel with zero points 0");
  }
  return xnn(xnn_define_channelwise_quantized_tensor_value(mSubgraph, xnn_datatype_qcint8, t.scales.data(), d.size(),
                                                           channelAxis, d.data(), kept, XNN_INVALID_VALUE_ID, 0, &id));
}

bool XnnpackBuilder::bias(int32_t index, int32_t input, int32_t weightsIndex, int32_t channels, uint32_t& id) {
  // An omitted bias succeeds with the invalid id, which XNNPACK reads as no bias; callers tell
  // failure by the return value, not by the id.
  id = XNN_INVALID_VALUE_ID;
  if (index < 0) return true;
  const TfliteTensor& t = tensor(index);
  if (t.shape != std::vector<int32_t>{channels}) return fail("a bias of another shape than one per output channel");
  const std::vector<size_t> d = dims(t.shape);
  if (!quantised(input)) {
    const float* data = floatConstant(index);
    if (data == nullptr) return fail("a bias neither float32 constants nor dequantised ones");
    const void* kept = keep(data, static_cast<size_t>(channels) * 4);
    if (kept == nullptr) return fail("no memory for its bias");
    return xnn(xnn_define_tensor_value(mSubgraph, xnn_datatype_fp32, 1, d.data(), kept, XNN_INVALID_VALUE_ID, 0, &id));
  }
  if (t.data == nullptr || t.type != kTfliteInt32) return fail("a bias not of int32 constants");
  if (t.dataSize != static_cast<size_t>(channels) * 4) return fail("a bias' data of another size than its shape");
  if (!zeroPointsZero(t)) return fail("a bias with a zero point");
  // The bias counts in steps of input scale times each weight scale.
  const TfliteTensor& w = tensor(weightsIndex);
  const double inScale = tensor(input).scale;
  const bool perChannel = w.scales.size() > 1;
  // Equal counts let the loop index both lists with `c`. weights() must have accepted the filter
  // first, since its scales are not checked again here.
  if (t.scales.size() != w.scales.size()) return fail("a bias scale other than input scale times weight scale");
  for (size_t c = 0; c < t.scales.size(); ++c) {
    const double expected = inScale * w.scales[c];
    // Input scale 0.5 and weight scale 0.02 call for a bias scale of 0.01; the relative tolerance
    // allows for the rounding of scales stored as float. Written as a negated <= so that a NaN is
    // refused too.
    if (!(std::fabs(t.scales[c] - expected) <= 1e-6 * expected)) {
      return fail("a bias scale other than input scale times weight scale");
    }
  }
  const void* kept = keep(t.data, static_cast<size_t>(channels) * 4);
  if (kept == nullptr) return fail("no memory for its bias");
  if (!perChannel) {
    return xnn(xnn_define_quantized_tensor_value(mSubgraph, xnn_datatype_qint32, 0, t.scale, 1, d.data(), kept,
                                                 XNN_INVALID_VALUE_ID, 0, &id));
  }
  // The bias has one dimension, so its channel axis is 0 whatever the axis of the weights.
  return xnn(xnn_define_channelwise_quantized_tensor_value(mSubgraph, xnn_datatype_qcint32, t.scales.data(), 1, 0,
                                                           d.data(), kept, XNN_INVALID_VALUE_ID, 0, &id));
}

// Runs `nodes` in float32 whatever the tensors' types: quantised inputs are converted to scratch
// values first, and a quantised output is converted back last. `nodes` gets its ids in the order
// of `inputs`, and float32 tensors are passed straight through.
bool XnnpackBuilder::inFloat(const std::vector<int32_t>& inputs, int32_t output, const Nodes& nodes) {
  std::vector<uint32_t> ids;
  for (int32_t in : inputs) {
    const uint32_t id = value(in);
    if (id == XNN_INVALID_VALUE_ID) return fail("XNNPACK refuses an operand");
    if (!quantised(in)) {
      ids.push_back(id);
      continue;
    }
    const uint32_t real = scratch(xnn_datatype_fp32, shape(in), 0.0f, 0);
    if (real == XNN_INVALID_VALUE_ID || !xnn(xnn_define_convert(mSubgraph, id, real, 0))) {
      return fail("XNNPACK refuses the conversion to float32 before it");
    }
    ids.push_back(real);
  }
  const uint32_t out = value(output);
  if (out == XNN_INVALID_VALUE_ID) return fail("XNNPACK refuses an operand");
  if (!quantised(output)) return nodes(ids, out);
  const uint32_t real = scratch(xnn_datatype_fp32, shape(output), 0.0f, 0);
  if (real == XNN_INVALID_VALUE_ID) return fail("XNNPACK refuses a value");
  // `nodes` must be defined before the conversion, because `real` holds nothing until they have
  // written it.
  return nodes(ids, real) && xnn(xnn_define_convert(mSubgraph, real, out, 0));
}

}  // namespace xdnn_host
