// SPDX-License-Identifier: Apache-2.0
// The TFLite path on Arm NN: the TFLite parser builds the network, the
// runtime optimises it for one backend and runs it over the callers' memory
// (imported, so the backend reads inputs and writes outputs in place).
#include <armnn/ArmNN.hpp>
#include <armnnTfLiteParser/ITfLiteParser.hpp>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "diagnostics.h"
#include "tflite/tflite_backends.h"
#include "tflite/tflite_file.h"
#include "tflite/tflite_network.h"
#include "tflite/tflite_operator_checks.h"
#include "platform/xdnn_runtime.h"

namespace xdnn_host {

// Turns TFLite bytes into an Arm NN network and makes executors that run it. parseArmnn builds the
// network once and describes its inputs and outputs as a Graph; createArmnnExecutor then picks a
// backend, optimises the network for it and loads the result into the process-wide runtime. The
// binding points kept here tie the two steps together: their order is the order of the graph's
// tensors and of the pointers given to run. Arm NN exceptions raised while parsing, optimising,
// loading or running are caught, written as diagnostics and returned as error codes.
struct ArmnnNetwork {
  armnn::INetworkPtr network{nullptr, nullptr};
  std::vector<armnnTfLiteParser::BindingPointInfo> inputs;
  std::vector<armnnTfLiteParser::BindingPointInfo> outputs;
};

namespace {

// Arm NN's messages end in " at function <name> [<file>:<line>]".
std::string shortMessage(const std::exception& error) {
  std::string text = error.what();
  // "Bad shape at function Parse [a.cpp:10]" becomes "Bad shape"; a text without the marker is
  // kept whole.
  size_t cut = text.find(" at function ");
  return cut == std::string::npos ? text : text.substr(0, cut);
}

// The operator an Arm NN message is about: its layers are named
// "<Layer>:<subgraph>:<operator>" ("AveragePool2D:0:1") and its parser says
// "subgraph:0 operator:2"; -1 when the message names none.
long operatorOfMessage(const std::string& text) {
  for (const char* marker : {"operator:", ":0:"}) {
    const size_t at = text.find(marker);
    if (at == std::string::npos) continue;
    const size_t digits = at + strlen(marker);
    if (digits < text.size() && isdigit(static_cast<unsigned char>(text[digits]))) {
      return strtol(text.c_str() + digits, nullptr, 10);
    }
  }
  return -1;
}

// The builtin operators Arm NN 20.08's TFLite parser builds (it has a
// function for each); it refuses any other with its opcode printed as a
// character, so the runtime names it first.
bool parsedByArmnn(int32_t code) {
  switch (code) {
    case kTfliteAdd: case kTfliteAveragePool2d: case kTfliteConcatenation: case kTfliteConv2d:
    case kTfliteDepthwiseConv2d: case kTfliteDequantize: case kTfliteFullyConnected: case kTfliteLogistic:
    case kTfliteMaxPool2d: case kTfliteMul: case kTfliteRelu: case kTfliteRelu6: case kTfliteReshape:
    case kTfliteResizeBilinear: case kTfliteSoftmax: case kTfliteTanh: case kTflitePad: case kTfliteTranspose:
    case kTfliteMean: case kTfliteSub: case kTfliteDiv: case kTfliteSqueeze: case kTfliteExp: case kTfliteMaximum:
    case kTfliteMinimum: case kTfliteNeg: case kTfliteTransposeConv: case kTfliteResizeNearestNeighbor:
    case kTfliteLeakyRelu: case kTfliteQuantize: case kTfliteHardSwish:
      return true;
    default:
      return false;
  }
}

// What Arm NN 20.08 cannot take of a graph the runtime read, said before its
// parser or optimiser meets it (which would refuse it with a line that names
// no operator, or assert); empty when nothing.
std::string armnnRefusal(const TfliteGraph& graph) {
  for (size_t i = 0; i < graph.operators.size(); ++i) {
    const TfliteOperator& op = graph.operators[i];
    const std::string head = tfliteOperatorLabel(graph, i) + ": ";
    if (!parsedByArmnn(op.code)) return head + "not an operator Arm NN 20.08 parses";
    if (op.code == kTfliteTransposeConv && op.inputs.size() == 4) {
      return head + "a bias input, which Arm NN 20.08 does not take";
    }
    if ((op.code == kTfliteConv2d || op.code == kTfliteDepthwiseConv2d) && op.inputs.size() >= 2 &&
        op.inputs[1] >= 0) {
      // Arm NN validates a convolution's bias against one scale of its
      // weights unless both carry the same number of scales (it asserts).
      const size_t weightScales = graph.tensors[static_cast<size_t>(op.inputs[1])].scales.size();
      const bool hasBias = op.inputs.size() >= 3 && op.inputs[2] >= 0;
      const size_t biasScales = hasBias ? graph.tensors[static_cast<size_t>(op.inputs[2])].scales.size() : 0;
      if ((weightScales > 1 || biasScales > 1) && weightScales != biasScales) {
        return head + "per-channel weights without a bias of as many scales, which Arm NN 20.08 cannot validate";
      }
    }
    for (int32_t index : op.inputs) {
      if (index < 0) continue;
      const TfliteTensor& t = graph.tensors[static_cast<size_t>(index)];
      if (t.scales.size() > 1 && op.code != kTfliteConv2d && op.code != kTfliteDepthwiseConv2d) {
        return head + "per-channel scales, which Arm NN 20.08 takes in CONV_2D and DEPTHWISE_CONV_2D alone";
      }
      if (t.type == kTfliteFloat16) return head + "a float16 operand, which Arm NN 20.08 does not take";
    }
  }
  return std::string();
}

int elementType(armnn::DataType type) {
  switch (type) {
    case armnn::DataType::Float32:
      return XDNN_TYPE_FLOAT32;
    case armnn::DataType::Float16:
      return XDNN_TYPE_FLOAT16;
    case armnn::DataType::QAsymmU8:
      return XDNN_TYPE_UINT8;
    case armnn::DataType::QAsymmS8:
    // Both signed 8-bit forms map to one type; the zero point in the tensor's description carries
    // the difference.
    case armnn::DataType::QSymmS8:
      return XDNN_TYPE_INT8;
    case armnn::DataType::QSymmS16:
      return XDNN_TYPE_INT16;
    case armnn::DataType::Signed32:
      return XDNN_TYPE_INT32;
    default:
      // Zero marks a data type that has no counterpart in this table.
      return 0;
  }
}

bool describe(const std::string& name, const armnn::TensorInfo& info, TensorDesc& desc, std::string& why) {
  // Arm NN asserts when asked for the one scale of a tensor with several;
  // the runtime's reading refuses such inputs and outputs before the
  // parser, and this never asks.
  if (info.HasMultipleQuantizationScales()) {
    why = "tensor '" + name + "' with several quantisation scales where one is taken";
    return false;
  }
  std::vector<int64_t> shape;
  for (unsigned i = 0; i < info.GetNumDimensions(); ++i) shape.push_back(info.GetShape()[i]);
  const int type = elementType(info.GetDataType());
  const bool quantised = info.IsQuantized() && type != XDNN_TYPE_FLOAT32;
  return describeTensor(name, shape, type, quantised ? info.GetQuantizationScale() : 1.0f,
                        quantised ? info.GetQuantizationOffset() : 0, desc, why);
}

std::shared_ptr<armnn::IRuntime> sharedRuntime() {
  // One runtime for the process (it loads the backends); executors hold it,
  // so it outlives the last of them whatever the order of exit.
  static const std::shared_ptr<armnn::IRuntime> runtime(armnn::IRuntime::CreateRaw(armnn::IRuntime::CreationOptions()),
                                                        &armnn::IRuntime::Destroy);
  return runtime;
}

class ArmnnExecutor : public TfliteExecutor {
 public:
  // Copies each binding id and tensor info but leaves the memory null, because the buffers are
  // known only when run is called.
  ArmnnExecutor(std::shared_ptr<armnn::IRuntime> runtime, armnn::NetworkId id, const ArmnnNetwork& network)
      : mRuntime(std::move(runtime)), mId(id) {
    for (const auto& in : network.inputs) mInputs.emplace_back(in.first, armnn::ConstTensor(in.second, nullptr));
    for (const auto& out : network.outputs) mOutputs.emplace_back(out.first, armnn::Tensor(out.second, nullptr));
  }
  // Unloads just this network; the shared runtime stays alive for other executors.
  ~ArmnnExecutor() override { mRuntime->UnloadNetwork(mId); }

  // Both arrays must hold a pointer for each binding point, in the network's order. Their buffers
  // have to stay valid until the call returns.
  int run(void* const* inputs, void* const* outputs) override {
    // A tensor is made anew only when its memory moved, so runs over the
    // same buffers allocate nothing here.
    for (size_t i = 0; i < mInputs.size(); ++i) {
      if (mInputs[i].second.GetMemoryArea() != inputs[i]) {
        mInputs[i].second = armnn::ConstTensor(mInputs[i].second.GetInfo(), inputs[i]);
      }
    }
    for (size_t i = 0; i < mOutputs.size(); ++i) {
      if (mOutputs[i].second.GetMemoryArea() != outputs[i]) {
        mOutputs[i].second = armnn::Tensor(mOutputs[i].second.GetInfo(), outputs[i]);
      }
    }
    try {
      // A failure can arrive as a status or as an exception; both are reported and give the same
      // error code.
      if (mRuntime->EnqueueWorkload(mId, mInputs, mOutputs) == armnn::Status::Success) return XDNN_OK;
      writeDiagnostic("TFLite run failed");
    } catch (const std::exception& error) {
      writeDiagnostic("TFLite run failed: " + shortMessage(error));
    }
    return XDNN_ERR_BAD_STATE;
  }

 private:
  std::shared_ptr<armnn::IRuntime> mRuntime;
  armnn::NetworkId mId;
  armnn::InputTensors mInputs;
  armnn::OutputTensors mOutputs;
};

}  // namespace

bool armnnAvailable() { return true; }

int parseArmnn(const std::vector<uint8_t>& bytes, const TfliteGraph& read, std::shared_ptr<const ArmnnNetwork>& result,
               Graph& graph, std::string& refusal) {
  refusal = armnnRefusal(read);
  if (!refusal.empty()) return XDNN_ERR_UNSUPPORTED;
  std::string why;
  auto network = std::make_shared<ArmnnNetwork>();
  Graph described;
  try {
    armnnTfLiteParser::ITfLiteParserPtr parser = armnnTfLiteParser::ITfLiteParser::Create();
    network->network = parser->CreateNetworkFromBinary(bytes);
    for (const std::string& name : parser->GetSubgraphInputTensorNames(0)) {
      network->inputs.push_back(parser->GetNetworkInputBindingInfo(0, name));
      described.inputs.emplace_back();
      if (!describe(name, network->inputs.back().second, described.inputs.back(), why)) break;
    }
    for (const std::string& name : parser->GetSubgraphOutputTensorNames(0)) {
      if (!why.empty()) break;
      network->outputs.push_back(parser->GetNetworkOutputBindingInfo(0, name));
      described.outputs.emplace_back();
      if (!describe(name, network->outputs.back().second, described.outputs.back(), why)) break;
    }
  } catch (const std::exception& error) {
    // The runtime's reading found the file well formed: what the parser
    // refuses now is what it does not take.
    const std::string message = shortMessage(error);
    const long index = operatorOfMessage(message);
    refusal = index >= 0 && static_cast<size_t>(index) < read.operators.size()
                  ? tfliteOperatorLabel(read, static_cast<size_t>(index)) + ": Arm NN's parser: " + message
                  : "Arm NN's parser: " + message;
    return XDNN_ERR_UNSUPPORTED;
  }
  if (!why.empty()) {
    refusal = why;
    return XDNN_ERR_UNSUPPORTED;
  }
  graph = std::move(described);
  result = std::move(network);
  return XDNN_OK;
}

// Takes the parsed network as const, so several sessions can each make an executor from it, with
// their own backend choice and loaded network id.
int createArmnnExecutor(const ArmnnNetwork& network, int inferenceType, bool referenceOnly,
                        std::unique_ptr<TfliteExecutor>& executor, std::string& backendName) {
  std::shared_ptr<armnn::IRuntime> runtime = sharedRuntime();
  const char* names[2];
  int count = tfliteBackendsFor(inferenceType, names);
  // Narrows the choice to CpuRef only if it is the last candidate for this inference type;
  // otherwise the request for the reference backend changes nothing.
  if (referenceOnly && count > 0 && std::string(names[count - 1]) == "CpuRef") {
    names[0] = "CpuRef";
    count = 1;
  }
  const auto& supported = runtime->GetDeviceSpec().GetSupportedBackends();
  const char* backend = nullptr;
  for (int i = 0; i < count && backend == nullptr; ++i) {
    // The first available candidate wins, so the order of names is the order of preference.
    if (supported.count(armnn::BackendId(names[i])) != 0) backend = names[i];
  }
  if (backend == nullptr) {
    writeDiagnostic("inference type " + std::to_string(inferenceType) + " runs on the Arm NN backend " +
                 tfliteBackendList(inferenceType) + ", which is not available");
    return XDNN_ERR_UNSUPPORTED;
  }
  try {
    armnn::OptimizerOptions options;
    // Import has to be enabled when optimising as well as when loading below, so that the backend
    // can work on the callers' buffers without copying.
    options.m_ImportEnabled = true;
    armnn::IOptimizedNetworkPtr optimised =
        armnn::Optimize(*network.network, {armnn::BackendId(backend)}, runtime->GetDeviceSpec(), options);
    // Optimize can signal failure with a null network as well as by throwing, hence this test
    // besides the catch below.
    if (!optimised) {
      writeDiagnostic(std::string("the Arm NN backend ") + backend + " cannot run this network");
      return XDNN_ERR_UNSUPPORTED;
    }
    armnn::NetworkId id = 0;
    std::string message;
    // The two flags enable import of inputs and export of outputs. Loading takes over the
    // optimised network and fills in the id that the executor later unloads.
    if (runtime->LoadNetwork(id, std::move(optimised), message, armnn::INetworkProperties(true, true)) !=
        armnn::Status::Success) {
      writeDiagnostic(std::string("the Arm NN backend ") + backend + " cannot load this network: " + message);
      return XDNN_ERR_UNSUPPORTED;
    }
    executor.reset(new ArmnnExecutor(runtime, id, network));
    backendName = std::string("Arm NN ") + backend;
    return XDNN_OK;
  } catch (const std::exception& error) {
    writeDiagnostic(std::string("the Arm NN backend ") + backend + " cannot run this network: " + shortMessage(error));
    return XDNN_ERR_UNSUPPORTED;
  }
}

}  // namespace xdnn_host
