// SPDX-License-Identifier: Apache-2.0
#include "tflite/tflite_xnnpack_subgraph.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "model_format.h"
#include "tflite/tflite_xnnpack.h"

namespace xdnn_host {

namespace {

constexpr size_t kMaxRank = XNN_MAX_TENSOR_DIMS;
constexpr float kInf = std::numeric_limits<float>::infinity();

const char* builtinName(int32_t code) {
  switch (code) {
    case kTfliteAdd: return "ADD";
    case kTfliteAveragePool2d: return "AVERAGE_POOL_2D";
    case kTfliteConcatenation: return "CONCATENATION";
    case kTfliteConv2d: return "CONV_2D";
    case kTfliteDepthwiseConv2d: return "DEPTHWISE_CONV_2D";
    case kTfliteMul: return "MUL";
    case kTfliteRelu: return "RELU";
    case kTfliteRelu6: return "RELU6";
    case kTfliteReshape: return "RESHAPE";
    case kTfliteCustom: return "CUSTOM";
    default: return "builtin";
  }
}

// XNNPACK's kernels read, and never use, bytes past the data in its own
// buffers (padding, partial vectors). Handing it zeroed memory keeps every
// byte it reads defined: results that cannot depend on what memory held
// before, and a valgrind run that sees no use of uninitialised values.
void* zeroedAllocate(void*, size_t size) { return calloc(1, size); }
void* reallocate(void*, void* pointer, size_t size) { return realloc(pointer, size); }
void deallocate(void*, void* pointer) { free(pointer); }
// posix_memalign takes only alignments that are a multiple of the pointer size, so smaller
// requests are raised to it. Memory from it may be released with free, which lets deallocate()
// serve both kinds of allocation.
void* zeroedAlignedAllocate(void*, size_t alignment, size_t size) {
  void* memory = nullptr;
  if (posix_memalign(&memory, std::max(alignment, sizeof(void*)), size) != 0) return nullptr;
  memset(memory, 0, size);
  return memory;
}

// Returns false when XNNPACK cannot initialise, which defineXnnpackSubgraph() turns into a
// refusal. The allocator is static, so the pointer passed stays valid after the call.
bool initialised() {
  // XNNPACK initialises once per process (later calls return at once); it is
  // never deinitialised, as executors may outlive any static object.
  static const xnn_allocator kZeroingAllocator = {nullptr, zeroedAllocate, reallocate, deallocate,
                                                  zeroedAlignedAllocate, deallocate};
  return xnn_initialize(&kZeroingAllocator) == xnn_status_success;
}

// Output extent of one spatial axis and the padding before it, as TFLite
// defines them: SAME keeps ceil(size / stride) and pads evenly, the extra
// element after; VALID keeps only whole windows.
struct Window {
  int64_t out = 0;
  uint32_t before = 0, after = 0;
};

// Fills `w` for one axis, or returns false for parameters outside the limits or a padding mode
// other than SAME and VALID. With size 224, kernel 3, stride 2 and SAME, out is 112 and total is
// 111 * 2 + 3 - 224 = 1, so before is 0 and after is 1. With size 7 and VALID the same window
// gives (7 - 3) / 2 + 1 = 3 and no padding.
bool window(int64_t size, int64_t kernel, int64_t stride, int64_t dilation, int32_t padding, Window& w) {
  if (kernel < 1 || stride < 1 || dilation < 1 || kernel > kMaxDimension || stride > kMaxDimension ||
      dilation > kMaxDimension) {
    return false;
  }
  // The extent a dilated kernel covers: kernel 3 with dilation 2 touches elements 0, 2 and 4, so
  // span is 5.
  const int64_t span = (kernel - 1) * dilation + 1;
  if (padding == kTflitePadSame) {
    w.out = (size + stride - 1) / stride;
    // The total is cut off at 0 because a stride larger than the kernel can leave input elements
    // uncovered: size 4, kernel 1, stride 2 gives 2 + 1 - 4 = -1.
    const int64_t total = std::max<int64_t>((w.out - 1) * stride + span - size, 0);
    w.before = static_cast<uint32_t>(total / 2);
    w.after = static_cast<uint32_t>(total - total / 2);
    return true;
  }
  // A VALID window larger than the input has no whole position; without this test the division
  // would work on a negative number.
  if (padding != kTflitePadValid || size < span) return false;
  w.out = (size - span) / stride + 1;
  return true;
}

bool clampFor(int32_t activation, float& lo, float& hi) {
  switch (activation) {
    case kTfliteActNone: lo = -kInf; hi = kInf; return true;
    case kTfliteActRelu: lo = 0.0f; hi = kInf; return true;
    case kTfliteActRelu6: lo = 0.0f; hi = 6.0f; return true;
    default: return false;
  }
}

// Walks a graph operator by operator, checking what XNNPACK relies on and
// defining each operator in an XNNPACK subgraph. With `store` set, constant
// data is copied there (aligned, alive as long as the executor); else the
// subgraph points into the file and is only defined to be checked.
class Builder {
 public:
  // With `liveOnly`, operators whose results no output needs are left out:
  // XNNPACK gives a value nothing reads no memory, and an operator writing
  // one would write through a null pointer. Without it every operator is
  // checked and defined.
  Builder(const TfliteGraph& graph, xnn_subgraph_t subgraph, XnnpackWeights* store,
          bool liveOnly)
      : mGraph(graph), mSubgraph(subgraph), mStore(store), mIds(graph.tensors.size(), XNN_INVALID_VALUE_ID),
        mProduced(graph.tensors.size(), 0), mLive(graph.operators.size(), 1) {
    if (liveOnly) markLive();
  }

  std::string why;

  // Defines the externals first, as they set mType and mark the inputs as produced, then the
  // operators in file order. The first failure stops it with the reason in `why`, leaving a partly
  // filled subgraph that the caller must drop.
  bool build() {
    if (!defineExternals()) return false;
    for (size_t i = 0; i < mGraph.operators.size(); ++i) {
      mOp = i;
      if (!mLive[i]) continue;
      if (!defineOperator(mGraph.operators[i])) return false;
      if (mValueBytes > kMaxNetBytes) {
        return fail("the network's tensors need more than " + std::to_string(kMaxNetBytes >> 20) + " MiB");
      }
    }
    for (int32_t out : mGraph.outputs) {
      if (!mProduced[static_cast<size_t>(out)]) return failGraph("an output no operator computes");
    }
    return true;
  }

 private:
  // Walks the operators backwards from the graph outputs: an operator is live when one of its
  // outputs is needed, and its inputs then become needed too. One pass is enough because an
  // operator may read only what earlier ones computed, which readable() enforces.
  void markLive() {
    std::vector<char> needed(mGraph.tensors.size(), 0);
    for (int32_t out : mGraph.outputs) needed[static_cast<size_t>(out)] = 1;
    for (size_t i = mGraph.operators.size(); i-- > 0;) {
      const TfliteOperator& op = mGraph.operators[i];
      bool live = false;
      for (int32_t out : op.outputs) live |= needed[static_cast<size_t>(out)] != 0;
      mLive[i] = live;
      if (live) {
        for (int32_t in : op.inputs) {
          if (in >= 0) needed[static_cast<size_t>(in)] = 1;  // -1: an omitted optional input
        }
      }
    }
  }

  bool failGraph(const std::string& text) {
    why = text;
    return false;
  }
  bool fail(const std::string& text) {
    const TfliteOperator& op = mGraph.operators[mOp];
    why = "operator " + std::to_string(mOp) + " (" + builtinName(op.code) + "): " + text;
    return false;
  }
  // Passes success through and turns any other status into a refusal. Callers that can say more
  // overwrite `why` with a second fail().
  bool xnn(xnn_status status) { return status == xnn_status_success || fail("XNNPACK refuses it"); }

  const TfliteTensor& tensor(int32_t index) const { return mGraph.tensors[static_cast<size_t>(index)]; }

  // A tensor the network computes or takes in: the graph's element type,
  // a rank XNNPACK has, elements within the runtime's limit.
  bool activation(int32_t index, size_t rank = 0) {
    // Indexes are tested here before tensor() uses them, since -1 marks an omitted operand. A
    // `rank` of 0 accepts 1 to kMaxRank dimensions.
    if (index < 0) return fail("an operand is missing");
    const TfliteTensor& t = tensor(index);
    if (t.data != nullptr) return fail("a constant operand where the runtime takes a computed one");
    if (t.type != mType) return fail("operands of different element types");
    if (t.shape.empty() || t.shape.size() > kMaxRank || (rank != 0 && t.shape.size() != rank)) {
      return fail("an operand of rank " + std::to_string(t.shape.size()));
    }
    const int64_t elements = t.elements();
    if (elements < 1 || elements > kMaxElements) return fail("an operand without 1 to 2^24 elements");
    if (!quantisationUsable(t)) return fail("a uint8 operand without one normal scale above 0 and a zero point of 0..255");
    return true;
  }

  // A uint8 tensor carries one scale XNNPACK can divide by and a zero point
  // of the codes' range.
  bool quantisationUsable(const TfliteTensor& t) const {
    // Float graphs pass at once, whatever the tensor carries. isnormal also refuses NaN, infinity
    // and subnormal scales.
    return mType != kTfliteUint8 ||
           (t.quantised && std::isnormal(t.scale) && t.scale > 0.0f && t.zeroPoint >= 0 && t.zeroPoint <= 255);
  }

  // An operand the operator reads: computed by an earlier operator or an
  // input of the graph.
  bool readable(int32_t index, size_t rank = 0) {
    if (!activation(index, rank)) return false;
    // This enforces execution order: graph inputs are marked at the start and each operator marks
    // its output, so a forward reference or a cycle is refused.
    if (!mProduced[static_cast<size_t>(index)]) return fail("reads a tensor no earlier operator computes");
    return true;
  }

  // The single output of the operator, computed here for the first time.
  bool writable(const TfliteOperator& op, size_t rank = 0) {
    if (op.outputs.size() != 1) return fail("not one output");
    const int32_t out = op.outputs[0];
    if (!activation(out, rank)) return false;
    // One writer per tensor keeps a value from being defined as the result of two operators.
    // Callers check their inputs with readable() before this marks the output, so an operator
    // cannot read its own result.
    if (mProduced[static_cast<size_t>(out)]) return fail("writes a tensor computed before or a graph input");
    mProduced[static_cast<size_t>(out)] = 1;
    return true;
  }

  bool sameShape(int32_t a, int32_t b) const { return tensor(a).shape == tensor(b).shape; }

  // XNNPACK's uint8 kernels rescale by a fixed-point ratio of scales and
  // take (some assert) only ratios in [lo, hi).
  bool ratioWithin(double ratio, double lo, double hi, const char* what) {
    // NaN fails both comparisons and is refused. Float graphs return true before the ratio is
    // looked at, so callers may divide by scales that mean nothing there.
    if (mType != kTfliteUint8 || (ratio >= lo && ratio < hi)) return true;
    return fail(std::string(what) + " outside the range XNNPACK rescales by");
  }
  bool sameQuantisation(int32_t a, int32_t b) const {
    return mType != kTfliteUint8 || (tensor(a).scale == tensor(b).scale && tensor(a).zeroPoint == tensor(b).zeroPoint);
  }

  static std::vector<size_t> dims(const std::vector<int32_t>& shape) {
    return std::vector<size_t>(shape.begin(), shape.end());
  }

  xnn_datatype datatype() const { return mType == kTfliteUint8 ? xnn_datatype_quint8 : xnn_datatype_fp32; }

  bool define(const TfliteTensor& t, xnn_datatype type, const void* data, uint32_t external, uint32_t flags,
              uint32_t& id) {
    const std::vector<size_t> d = dims(t.shape);
    // Only values without data are counted, since constants have their own storage. A 1 x 112 x
    // 112 x 32 float tensor adds 401408 * 4 = 1605632 bytes, a uint8 one 401408.
    if (data == nullptr) {
      uint64_t elements = 1;
      for (size_t extent : d) elements *= extent;  // each shape is checked: at most 2^24 elements
      mValueBytes += elements * (type == xnn_datatype_fp32 ? 4 : 1);
    }
    xnn_status status;
    if (type == xnn_datatype_fp32) {
      status = xnn_define_tensor_value(mSubgraph, type, d.size(), d.data(), data, external, flags, &id);
    } else {
      status = xnn_define_quantized_tensor_value(mSubgraph, type, static_cast<int32_t>(t.zeroPoint), t.scale,
                                                 d.size(), d.data(), data, external, flags, &id);
    }
    return status == xnn_status_success;
  }

  // Graph inputs take external ids 0..I-1, outputs I..I+O-1, as the
  // executor binds them.
  bool defineExternals() {
    if (mGraph.inputs.empty() || mGraph.outputs.empty()) return failGraph("no inputs or no outputs");
    // The first input fixes the element type of the whole graph. activation() holds later operands
    // to it, so float32 and uint8 activations do not mix outside the scratch values.
    mType = tensor(mGraph.inputs[0]).type;
    if (mType != kTfliteFloat32 && mType != kTfliteUint8) return failGraph("inputs neither float32 nor uint8");
    uint32_t external = 0;
    for (int i = 0; i < 2; ++i) {
      const std::vector<int32_t>& side = i == 0 ? mGraph.inputs : mGraph.outputs;
      for (int32_t index : side) {
        // An id that is already set means a repeat: one tensor has one id in mIds and cannot be
        // bound to two external slots. This also refuses an input passed straight on as an output.
        if (mIds[static_cast<size_t>(index)] != XNN_INVALID_VALUE_ID) {
          return failGraph("a tensor listed twice among the inputs and outputs");
        }
        if (!activationOfGraph(index)) return false;
        const uint32_t flags = i == 0 ? XNN_VALUE_FLAG_EXTERNAL_INPUT : XNN_VALUE_FLAG_EXTERNAL_OUTPUT;
        if (!define(tensor(index), datatype(), nullptr, external, flags, mIds[static_cast<size_t>(index)])) {
          return failGraph("XNNPACK refuses an input or output");
        }
        ++external;
        if (i == 0) mProduced[static_cast<size_t>(index)] = 1;
      }
    }
    return true;
  }

  bool activationOfGraph(int32_t index) {
    const TfliteTensor& t = tensor(index);
    if (t.data != nullptr || t.type != mType || t.shape.empty() || t.shape.size() > 4 || t.elements() < 1 ||
        t.elements() > kMaxElements) {
      return failGraph("input or output '" + t.name + "' of another type, a constant, or a shape outside the limits");
    }
    if (!quantisationUsable(t)) {
      return failGraph("uint8 input or output '" + t.name + "' without a scale above 0 and a zero point of 0..255");
    }
    return true;
  }

  // The value of an activation tensor, defined on first use.
  uint32_t value(int32_t index) {
    // A reference into mIds, so define() stores the new id for later operators that use the same
    // tensor. External tensors already have theirs. A failure is put back to the invalid id, which
    // callers must test.
    uint32_t& id = mIds[static_cast<size_t>(index)];
    if (id == XNN_INVALID_VALUE_ID && !define(tensor(index), datatype(), nullptr, XNN_INVALID_VALUE_ID, 0, id)) {
      id = XNN_INVALID_VALUE_ID;
    }
    return id;
  }

  // A value of the network's own that no tensor of the file names.
  uint32_t scratch(xnn_datatype type, const std::vector<int32_t>& shape, float scale, int64_t zeroPoint) {
    // The temporary tensor only carries shape and quantisation to define(); callers pass scale 0
    // and zero point 0 for fp32, where they are unused. Each call makes a new value, which counts
    // towards mValueBytes.
    TfliteTensor t;
    t.shape = shape;
    t.scale = scale;
    t.zeroPoint = zeroPoint;
    uint32_t id = XNN_INVALID_VALUE_ID;
    return define(t, type, nullptr, XNN_INVALID_VALUE_ID, 0, id) ? id : XNN_INVALID_VALUE_ID;
  }

  // A constant tensor: its data must hold exactly the shape's elements.
  bool constant(int32_t index, int32_t type, const std::vector<int32_t>& shape, xnn_datatype xtype, uint32_t& id) {
    const TfliteTensor& t = tensor(index);
    if (t.data == nullptr) return fail("weights or bias not constant");
    if (t.type != type || t.shape != shape) return fail("weights or bias of another type or shape");
    // Weights take 1 byte per element when uint8, else 4 (float32 or int32). A 32 x 3 x 3 x 3
    // filter has 864 elements: 864 bytes or 3456. Data shorter than this would let XNNPACK read
    // past its end.
    const size_t bytes = static_cast<size_t>(t.elements()) * (type == kTfliteUint8 ? 1 : 4);
    if (t.dataSize != bytes) return fail("constant data of " + std::to_string(t.dataSize) + " bytes for " +
                                         std::to_string(bytes));
    if (xtype != xnn_datatype_fp32 && !(t.quantised && std::isnormal(t.scale) && t.scale > 0.0f)) {
      return fail("quantised weights or bias without one scale above 0");
    }
    if (type == kTfliteUint8 && (t.zeroPoint < 0 || t.zeroPoint > 255)) return fail("weights' zero point outside 0..255");
    if (type == kTfliteInt32 && t.zeroPoint != 0) return fail("bias with a zero point");
    const void* data = t.data;
    // With a store, XNNPACK gets the copy, and `data` stays valid when the store grows, as only
    // the owning pointers move, not the arrays. Without one the value points into the file, which
    // is enough for a subgraph that is checked and dropped.
    if (mStore != nullptr) {
      std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[bytes]);
      if (!copy) return fail("no memory for its weights");
      memcpy(copy.get(), t.data, bytes);
      data = copy.get();
      mStore->push_back(std::move(copy));
    }
    TfliteTensor described = t;
    if (!define(described, xtype, data, XNN_INVALID_VALUE_ID, 0, id)) return fail("XNNPACK refuses its weights");
    return true;
  }

  // Each handler runs its shape and type checks before it defines the operator's node, so the
  // first problem found sets the reason. An operator code without a case is a refusal.
  bool defineOperator(const TfliteOperator& op) {
    switch (op.code) {
      case kTfliteConv2d:
      case kTfliteDepthwiseConv2d: return convolution(op);
      case kTfliteAveragePool2d: return averagePool(op);
      case kTfliteAdd:
      case kTfliteMul: return binary(op);
      case kTfliteRelu:
      case kTfliteRelu6: return clamp(op);
      case kTfliteConcatenation: return concatenation(op);
      case kTfliteReshape: return reshape(op);
      default: return fail("not run by XNNPACK here");
    }
  }

  // Checks input, weights, window, activation and output shape in that order, as later steps index
  // shapes that earlier ones have proved to be of rank 4. Both kinds share everything but the
  // weight layout and the final call.
  bool convolution(const TfliteOperator& op) {
    const bool depthwise = op.code == kTfliteDepthwiseConv2d;
    if (!op.hasOptions) return fail("no options");
    if (op.inputs.size() != 3 && op.inputs.size() != 2) return fail("not two or three inputs");
    if (!readable(op.inputs[0], 4)) return false;
    const std::vector<int32_t>& in = tensor(op.inputs[0]).shape;
    const int32_t filter = op.inputs[1];
    if (filter < 0 || tensor(filter).shape.size() != 4) return fail("weights not of rank 4");
    const std::vector<int32_t> f = tensor(filter).shape;  // conv: O H W I; depthwise: 1 H W C*M
    int64_t outChannels = f[0];
    if (depthwise) {
      // M is the number of output channels per input channel: an input of 32 channels with weights
      // 1 x 3 x 3 x 64 gives M = 2. A depthMultiplier of 0 is taken as not given, and M then comes
      // from the weights alone.
      outChannels = f[3];
      if (f[0] != 1 || outChannels < 1 || outChannels % in[3] != 0) return fail("weights not 1 x H x W x C*M");
      if (op.depthMultiplier != 0 && op.depthMultiplier != outChannels / in[3]) {
        return fail("depth multiplier and weights disagree");
      }
    } else if (f[3] != in[3] || f[0] < 1) {
      // Equal channel counts are required, so a grouped convolution, whose filters see only part
      // of the input channels, is refused; the definition below passes 1 group accordingly.
      return fail("weights' input channels differ from the input's");
    }
    Window wy, wx;
    if (!window(in[1], f[1], op.strideH, op.dilationH, op.padding, wy) ||
        !window(in[2], f[2], op.strideW, op.dilationW, op.padding, wx)) {
      return fail("a kernel, stride, dilation or padding it does not run");
    }
    float lo, hi;
    if (!clampFor(op.activation, lo, hi)) return fail("a fused activation it does not run");
    if (!writable(op, 4)) return false;
    // The file's output shape must equal the computed one, because the output's memory is sized by
    // the file's shape. A 1 x 224 x 224 x 3 input with 32 filters of 3 x 3, stride 2 and SAME must
    // give 1 x 112 x 112 x 32.
    const std::vector<int32_t> expected = {in[0], static_cast<int32_t>(wy.out), static_cast<int32_t>(wx.out),
                                           static_cast<int32_t>(outChannels)};
    if (tensor(op.outputs[0]).shape != expected) return fail("an output shape the operation does not make");

    const bool q = mType == kTfliteUint8;
    uint32_t filterId, biasId = XNN_INVALID_VALUE_ID;
    if (!constant(filter, q ? kTfliteUint8 : kTfliteFloat32, f, q ? xnn_datatype_quint8 : xnn_datatype_fp32,
                  filterId)) {
      return false;
    }
    // Two inputs, or a third of -1, both mean no bias; biasId then stays invalid, which XNNPACK
    // takes as none.
    if (op.inputs.size() == 3 && op.inputs[2] >= 0) {
      if (!constant(op.inputs[2], q ? kTfliteInt32 : kTfliteFloat32, {static_cast<int32_t>(outChannels)},
                    q ? xnn_datatype_qint32 : xnn_datatype_fp32, biasId)) {
        return false;
      }
      if (q) {
        // The bias counts in steps of input scale times weight scale.
        const double expectedScale = double{tensor(op.inputs[0]).scale} * tensor(filter).scale;
        // The tolerance is relative, which leaves room for float rounding: with scales 0.5 and
        // 0.02 the bias scale must be 0.01 to within 1e-8.
        if (std::fabs(tensor(op.inputs[2]).scale - expectedScale) > 1e-6 * expectedScale) {
          return fail("a bias scale other than input scale times weight scale");
        }
      }
    }
    // The factor from accumulator steps to output codes: input 0.5, weights 0.02 and output 0.1
    // give 0.1. The bounds are 2^-32 and 2^8, the upper one excluded.
    if (q && !ratioWithin(double{tensor(op.inputs[0]).scale} * tensor(filter).scale / tensor(op.outputs[0]).scale,
                          0x1.0p-32, 0x1.0p+8, "a requantisation scale")) {
      return false;
    }
    const uint32_t input = value(op.inputs[0]), output = value(op.outputs[0]);
    if (input == XNN_INVALID_VALUE_ID || output == XNN_INVALID_VALUE_ID) return fail("XNNPACK refuses an operand");
    if (depthwise) {
      // Padding is passed in the order top, right, bottom, left, which is why the y and x windows
      // alternate.
      return xnn(xnn_define_depthwise_convolution_2d(
          mSubgraph, wy.before, wx.after, wy.after, wx.before, static_cast<uint32_t>(f[1]), static_cast<uint32_t>(f[2]),
          static_cast<uint32_t>(op.strideH), static_cast<uint32_t>(op.strideW), static_cast<uint32_t>(op.dilationH),
          static_cast<uint32_t>(op.dilationW), static_cast<uint32_t>(outChannels / in[3]), static_cast<size_t>(in[3]),
          lo, hi, input, filterId, biasId, output, 0));
    }
    return xnn(xnn_define_convolution_2d(
        mSubgraph, wy.before, wx.after, wy.after, wx.before, static_cast<uint32_t>(f[1]), static_cast<uint32_t>(f[2]),
        static_cast<uint32_t>(op.strideH), static_cast<uint32_t>(op.strideW), static_cast<uint32_t>(op.dilationH),
        static_cast<uint32_t>(op.dilationW), 1, static_cast<size_t>(in[3]), static_cast<size_t>(outChannels), lo, hi,
        input, filterId, biasId, output, 0));
  }

  // XNNPACK pools float32 only: a uint8 pool runs between conversions to
  // float32 and back, each exact to within the output's rounding.
  bool averagePool(const TfliteOperator& op) {
    if (!op.hasOptions) return fail("no options");
    if (op.inputs.size() != 1) return fail("not one input");
    if (!readable(op.inputs[0], 4)) return false;
    const std::vector<int32_t>& in = tensor(op.inputs[0]).shape;
    Window wy, wx;
    if (!window(in[1], op.filterH, op.strideH, 1, op.padding, wy) ||
        !window(in[2], op.filterW, op.strideW, 1, op.padding, wx)) {
      return fail("a window, stride or padding it does not run");
    }
    float lo, hi;
    if (!clampFor(op.activation, lo, hi)) return fail("a fused activation it does not run");
    if (!writable(op, 4)) return false;
    const std::vector<int32_t> expected = {in[0], static_cast<int32_t>(wy.out), static_cast<int32_t>(wx.out), in[3]};
    if (tensor(op.outputs[0]).shape != expected) return fail("an output shape the operation does not make");
    uint32_t input = value(op.inputs[0]), output = value(op.outputs[0]);
    if (input == XNN_INVALID_VALUE_ID || output == XNN_INVALID_VALUE_ID) return fail("XNNPACK refuses an operand");
    uint32_t poolIn = input, poolOut = output;
    if (mType == kTfliteUint8) {
      // In a uint8 graph the pool reads and writes float scratch values, so lo and hi apply in
      // real units in both cases. The path is input, convert, poolIn, pool, poolOut, convert,
      // output.
      poolIn = scratch(xnn_datatype_fp32, in, 0.0f, 0);
      poolOut = scratch(xnn_datatype_fp32, expected, 0.0f, 0);
      if (poolIn == XNN_INVALID_VALUE_ID || poolOut == XNN_INVALID_VALUE_ID ||
          !xnn(xnn_define_convert(mSubgraph, input, poolIn, 0))) {
        return fail("XNNPACK refuses the conversion around it");
      }
    }
    if (!xnn(xnn_define_average_pooling_2d(mSubgraph, wy.before, wx.after, wy.after, wx.before,
                                           static_cast<uint32_t>(op.filterH), static_cast<uint32_t>(op.filterW),
                                           static_cast<uint32_t>(op.strideH), static_cast<uint32_t>(op.strideW), lo, hi,
                                           poolIn, poolOut, 0))) {
      return false;
    }
    return mType != kTfliteUint8 || xnn(xnn_define_convert(mSubgraph, poolOut, output, 0));
  }

  bool binary(const TfliteOperator& op) {
    if (op.inputs.size() != 2) return fail("not two inputs");
    if (!readable(op.inputs[0]) || !readable(op.inputs[1])) return false;
    // Equal shapes are required, so a scalar or per-channel operand is refused rather than
    // broadcast.
    if (!sameShape(op.inputs[0], op.inputs[1])) return fail("inputs of two shapes");
    float lo, hi;
    if (!clampFor(op.activation, lo, hi)) return fail("a fused activation it does not run");
    if (!writable(op)) return false;
    if (!sameShape(op.inputs[0], op.outputs[0])) return fail("an output of another shape");
    // In a float graph the output scale may be 0; the quotients are then infinite or NaN, but
    // ratioWithin() does not look at them.
    const double outScale = tensor(op.outputs[0]).scale;
    const double scaleA = tensor(op.inputs[0]).scale, scaleB = tensor(op.inputs[1]).scale;
    // ADD rescales each input by itself, so both ratios are tested; MUL rescales the product of
    // codes once. Input scales 0.5 and 0.1 with output 0.25 give 2 and 0.4 for ADD, and 0.05 /
    // 0.25 = 0.2 for MUL.
    const bool rescalable =
        op.code == kTfliteAdd
            ? ratioWithin(scaleA / outScale, 0x1.0p-10, 0x1.0p+8, "an input scale ratio") &&
                  ratioWithin(scaleB / outScale, 0x1.0p-10, 0x1.0p+8, "an input scale ratio")
            : ratioWithin(scaleA * scaleB / outScale, 0x1.0p-16, 0x1.0p+8, "a product scale ratio");
    if (!rescalable) return false;
    const uint32_t a = value(op.inputs[0]), b = value(op.inputs[1]), out = value(op.outputs[0]);
    if (a == XNN_INVALID_VALUE_ID || b == XNN_INVALID_VALUE_ID || out == XNN_INVALID_VALUE_ID) {
      return fail("XNNPACK refuses an operand");
    }
    return xnn(op.code == kTfliteAdd ? xnn_define_add2(mSubgraph, lo, hi, a, b, out, 0)
                                     : xnn_define_multiply2(mSubgraph, lo, hi, a, b, out, 0));
  }

  // A uint8 clamp keeps its codes, so input and output must share their
  // quantisation; otherwise it runs in float32 between conversions.
  bool clamp(const TfliteOperator& op) {
    if (op.inputs.size() != 1) return fail("not one input");
    if (!readable(op.inputs[0])) return false;
    if (!writable(op)) return false;
    if (!sameShape(op.inputs[0], op.outputs[0])) return fail("an output of another shape");
    const float hi = op.code == kTfliteRelu6 ? 6.0f : kInf;
    const uint32_t in = value(op.inputs[0]), out = value(op.outputs[0]);
    if (in == XNN_INVALID_VALUE_ID || out == XNN_INVALID_VALUE_ID) return fail("XNNPACK refuses an operand");
    // Float graphs take this path too, since sameQuantisation() is true for them.
    if (sameQuantisation(op.inputs[0], op.outputs[0])) return xnn(xnn_define_clamp(mSubgraph, 0.0f, hi, in, out, 0));
    const std::vector<int32_t>& shape = tensor(op.inputs[0]).shape;
    const uint32_t realIn = scratch(xnn_datatype_fp32, shape, 0.0f, 0);
    const uint32_t realOut = scratch(xnn_datatype_fp32, shape, 0.0f, 0);
    if (realIn == XNN_INVALID_VALUE_ID || realOut == XNN_INVALID_VALUE_ID) return fail("XNNPACK refuses a value");
    return xnn(xnn_define_convert(mSubgraph, in, realIn, 0)) &&
           xnn(xnn_define_clamp(mSubgraph, 0.0f, hi, realIn, realOut, 0)) &&
           xnn(xnn_define_convert(mSubgraph, realOut, out, 0));
  }

  // This XNNPACK has no concatenation: each input is padded with zeros to
  // the output's shape at its place along the axis, and the padded inputs
  // are added. Every output element is one input element plus zeros, so the
  // sum is exact (uint8: one rounding to the output's quantisation).
  bool concatenation(const TfliteOperator& op) {
    if (op.inputs.empty()) return fail("no inputs");
    for (int32_t in : op.inputs) {
      if (!readable(in)) return false;
    }
    if (op.outputs.size() != 1) return fail("not one output");
    if (!activation(op.outputs[0])) return false;
    const std::vector<int32_t>& outShape = tensor(op.outputs[0]).shape;
    const int64_t rank = static_cast<int64_t>(outShape.size());
    // A negative axis counts from the end: -1 with rank 4 is 3.
    const int64_t axis = op.axis < 0 ? op.axis + rank : op.axis;
    if (axis < 0 || axis >= rank) return fail("an axis outside the rank");
    int64_t along = 0;
    for (int32_t in : op.inputs) {
      const std::vector<int32_t>& s = tensor(in).shape;
      if (static_cast<int64_t>(s.size()) != rank) return fail("inputs of another rank");
      for (int64_t d = 0; d < rank; ++d) {
        if (d != axis && s[static_cast<size_t>(d)] != outShape[static_cast<size_t>(d)]) {
          return fail("inputs that differ off the axis");
        }
      }
      along += s[static_cast<size_t>(axis)];
    }
    // Inputs of 2 and 3 along the axis need an output of exactly 5. A smaller one would make the
    // padding below negative, a larger one would leave elements no input fills.
    if (along != outShape[static_cast<size_t>(axis)]) return fail("an output shape the inputs do not fill");
    float lo, hi;
    if (!clampFor(op.activation, lo, hi)) return fail("a fused activation it does not run");
    // A single input is defined as a pad of nothing, which neither rescales nor clamps, so a need
    // for either is refused.
    if (op.inputs.size() == 1 && (!sameQuantisation(op.inputs[0], op.outputs[0]) || lo != -kInf || hi != kInf)) {
      return fail("one input with another quantisation than the output's, or an activation");
    }
    for (int32_t in : op.inputs) {
      // With several inputs, each passes through an addition, so the limits are the same as for
      // ADD.
      if (!ratioWithin(tensor(in).scale / tensor(op.outputs[0]).scale, 0x1.0p-10, 0x1.0p+8, "an input scale ratio")) {
        return false;
      }
    }
    if (!writable(op)) return false;
    const uint32_t out = value(op.outputs[0]);
    if (out == XNN_INVALID_VALUE_ID) return fail("XNNPACK refuses an operand");
    const TfliteTensor& outTensor = tensor(op.outputs[0]);
    uint32_t sum = XNN_INVALID_VALUE_ID;
    int64_t offset = 0;
    // N inputs, for N above 1, become N pads and N - 1 additions in a chain: sum starts as the
    // first padded input, each later one is added to it, and the last addition writes the real
    // output.
    for (size_t k = 0; k < op.inputs.size(); ++k) {
      const TfliteTensor& t = tensor(op.inputs[k]);
      const uint32_t in = value(op.inputs[k]);
      // Zeroed arrays mean no padding off the axis. For inputs of 2 and 3 along it, the first gets
      // pre 0 and post 3, the second pre 2 and post 0.
      size_t pre[kMaxRank] = {}, post[kMaxRank] = {};
      pre[axis] = static_cast<size_t>(offset);
      offset += t.shape[static_cast<size_t>(axis)];
      post[axis] = static_cast<size_t>(outShape[static_cast<size_t>(axis)] - offset);
      const bool last = k + 1 == op.inputs.size();
      // The padded input keeps the input's quantisation (the zeros are its
      // zero point); each partial sum takes the output's.
      const uint32_t padded = op.inputs.size() == 1 ? out : scratch(datatype(), outShape, t.scale, t.zeroPoint);
      if (in == XNN_INVALID_VALUE_ID || padded == XNN_INVALID_VALUE_ID ||
          !xnn(xnn_define_static_constant_pad(mSubgraph, pre, post, 0.0f, in, padded, 0))) {
        return fail("XNNPACK refuses the padding of an input");
      }
      if (op.inputs.size() == 1) return true;
      if (k == 0) {
        sum = padded;
        continue;
      }
      // Only the last addition writes the tensor and carries the fused activation; partial sums
      // are scratch values without a clamp.
      const uint32_t next = last ? out : scratch(datatype(), outShape, outTensor.scale, outTensor.zeroPoint);
      if (next == XNN_INVALID_VALUE_ID ||
          !xnn(xnn_define_add2(mSubgraph, last ? lo : -kInf, last ? hi : kInf, sum, padded, next, 0))) {
        return fail("XNNPACK refuses the sum of the padded inputs");
      }
      sum = next;
    }
    return true;
  }

  // The new shape is taken from the output tensor; a second input is allowed but its contents are
  // not read.
  bool reshape(const TfliteOperator& op) {
    if (op.inputs.empty() || op.inputs.size() > 2) return fail("not one or two inputs");
    if (!readable(op.inputs[0])) return false;
    if (!writable(op)) return false;
    if (tensor(op.inputs[0]).elements() != tensor(op.outputs[0]).elements()) return fail("a change of element count");
    if (!sameQuantisation(op.inputs[0], op.outputs[0])) return fail("an output of another quantisation");
    const uint32_t in = value(op.inputs[0]), out = value(op.outputs[0]);
    if (in == XNN_INVALID_VALUE_ID || out == XNN_INVALID_VALUE_ID) return fail("XNNPACK refuses an operand");
    const std::vector<size_t> shape = dims(tensor(op.outputs[0]).shape);
    return xnn(xnn_define_static_reshape(mSubgraph, shape.size(), shape.data(), in, out, 0));
  }

  const TfliteGraph& mGraph;
  xnn_subgraph_t mSubgraph;
  XnnpackWeights* mStore;
  std::vector<uint32_t> mIds;
  // 1 once a tensor has contents: a graph input, or the output of an operator already handled.
  std::vector<char> mProduced;
  std::vector<char> mLive;
  int32_t mType = kTfliteFloat32;
  size_t mOp = 0;
  uint64_t mValueBytes = 0;  // of the values XNNPACK holds memory for
};

uint32_t externalCount(const TfliteGraph& graph) {
  return static_cast<uint32_t>(graph.inputs.size() + graph.outputs.size());
}

}  // namespace

// The raw handle gets an owner at once, so each later failure frees it. A null result comes with
// the reason in `why`. The Builder lives only for this call; the constants it copied stay in
// `store`, which must outlive what is made from the subgraph.
XnnpackSubgraph defineXnnpackSubgraph(const TfliteGraph& graph, XnnpackWeights* store, bool liveOnly,
                                      std::string& why) {
  if (!initialised()) {
    why = "XNNPACK does not run on this processor";
    return nullptr;
  }
  xnn_subgraph_t raw = nullptr;
  if (xnn_create_subgraph(externalCount(graph), 0, &raw) != xnn_status_success) {
    why = "XNNPACK could not make a subgraph";
    return nullptr;
  }
  XnnpackSubgraph subgraph(raw);
  Builder builder(graph, subgraph.get(), store, liveOnly);
  if (!builder.build()) {
    why = builder.why;
    return nullptr;
  }
  return subgraph;
}

bool xnnpackAvailable() { return true; }

// Builds a throwaway subgraph with every operator included, even those no output needs, and with
// constants left in the file's memory. An empty string means it could be defined; making a runtime
// from it is not tried here.
std::string xnnpackRefusal(const TfliteGraph& graph) {
  std::string why;
  XnnpackSubgraph subgraph = defineXnnpackSubgraph(graph, nullptr, false, why);
  return subgraph ? std::string() : why;
}

}  // namespace xdnn_host
