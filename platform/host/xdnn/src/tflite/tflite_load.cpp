// SPDX-License-Identifier: Apache-2.0
// Loading a TFLite subgraph and choosing the back end of each session.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "diagnostics.h"
#include "tflite/tflite_armnn_faults.h"
#include "tflite/tflite_backends.h"
#include "tflite/tflite_file.h"
#include "tflite/tflite_network.h"
#include "tflite/tflite_xnnpack.h"
#include "platform/xdnn_inference_kinds.h"
#include "platform/xdnn_runtime.h"

namespace xdnn_host {
namespace {

// Turns the bytes of a TFLite file into a checked network, and later picks the back end that runs
// each session. parseTflite selects one subgraph, has it read and validated, asks both back ends
// whether they take it, and hands over the network and its description only when everything
// succeeded. The refusal texts it stores in the network are what createTfliteExecutor consults
// afterwards, so parsing has to come first. describeTfliteGraph and describeTensor supply the
// description when Arm NN gives none. Element types without a runtime equivalent map to 0, which
// describeTensor refuses.
int runtimeType(int32_t tfliteType) {
  switch (tfliteType) {
    case kTfliteFloat32: return XDNN_TYPE_FLOAT32;
    case kTfliteFloat16: return XDNN_TYPE_FLOAT16;
    case kTfliteUint8: return XDNN_TYPE_UINT8;
    case kTfliteInt8: return XDNN_TYPE_INT8;
    case kTfliteInt16: return XDNN_TYPE_INT16;
    case kTfliteInt32: return XDNN_TYPE_INT32;
    default: return 0;
  }
}

}  // namespace

bool describeTfliteGraph(const TfliteGraph& graph, Graph& described, std::string& why) {
  for (int side = 0; side < 2; ++side) {
    for (int32_t index : side == 0 ? graph.inputs : graph.outputs) {
      const TfliteTensor& t = graph.tensors[static_cast<size_t>(index)];
      const int type = runtimeType(t.type);
      // Float tensors are reported with scale 1 and zero point 0 even if the file attaches a scale
      // to them.
      const bool quantised = t.quantised && type != XDNN_TYPE_FLOAT32 && type != XDNN_TYPE_FLOAT16;
      std::vector<int64_t> shape(t.shape.begin(), t.shape.end());
      TensorDesc desc;
      if (!describeTensor(t.name, shape, type, quantised ? t.scale : 1.0f,
                          quantised ? static_cast<int32_t>(t.zeroPoint) : 0, desc, why)) {
        return false;
      }
      (side == 0 ? described.inputs : described.outputs).push_back(std::move(desc));
    }
  }
  return true;
}

namespace {

enum class Forced { kNone, kXnnpack, kArmnn, kCpuRef };

// XDNN_HOST_TFLITE_BACKEND, read for every session so that a test may set it
// between sessions.
Forced forcedBackend() {
  const char* value = getenv("XDNN_HOST_TFLITE_BACKEND");
  if (value == nullptr) return Forced::kNone;
  if (strcmp(value, "xnnpack") == 0) return Forced::kXnnpack;
  if (strcmp(value, "armnn") == 0) return Forced::kArmnn;
  if (strcmp(value, "cpuref") == 0) return Forced::kCpuRef;
  // An unrecognised value does not fail the session; the choice is made as if the variable were
  // unset.
  return Forced::kNone;
}


std::string threadCount(int threads) {
  return std::to_string(threads) + (threads == 1 ? " thread" : " threads");
}

}  // namespace

bool describeTensor(const std::string& name, const std::vector<int64_t>& shape, int type, float scale,
                    int32_t zeroPoint, TensorDesc& desc, std::string& why) {
  desc.name = name;
  const size_t rank = shape.size();
  if (rank < 1 || rank > 4) {
    why = "tensor '" + name + "' of rank " + std::to_string(rank) + " (1 to 4 run)";
    return false;
  }
  int32_t dims[4] = {1, 1, 1, 1};
  for (size_t i = 0; i < rank; ++i) {
    // Each dimension is tested as a 64-bit value before the cast to int32_t below, so a large one
    // is refused instead of truncated.
    if (shape[i] < 1 || shape[i] > kMaxDimension) {
      why = "tensor '" + name + "' with a dimension outside 1..65535";
      return false;
    }
    dims[4 - rank + i] = static_cast<int32_t>(shape[i]);
  }
  desc.n = dims[0];
  desc.h = dims[1];
  desc.w = dims[2];
  desc.c = dims[3];
  if (desc.elements() > kMaxElements) {
    why = "tensor '" + name + "' of more than 2^24 elements";
    return false;
  }
  desc.type = type;
  if (desc.type == 0) {
    why = "tensor '" + name + "' of an element type the runtime does not support";
    return false;
  }
  desc.format = XDNN_FORMAT_NHWC;
  desc.scale = scale;
  desc.zeroPoint = zeroPoint;
  return true;
}

bool tfliteAvailable() { return armnnAvailable() || xnnpackAvailable(); }

int parseTflite(const uint8_t* data, size_t size, int index, std::shared_ptr<const TfliteNetwork>& result,
                Graph& graph) {
  if (!tfliteAvailable()) {
    writeDiagnostic("TFLite model refused: this runtime was built without Arm NN and without XNNPACK");
    return XDNN_ERR_UNSUPPORTED;
  }
  auto network = std::make_shared<TfliteNetwork>();
  uint32_t count = 0;
  std::string why;
  // The chosen subgraph is written to network->bytes, which the network owns. Reading from there
  // and not from the caller's data matters because the tensors keep pointers into those bytes for
  // as long as the network lives.
  if (!selectTfliteSubgraph(data, size, index, network->bytes, count, why)) {
    writeDiagnostic("TFLite model refused: " + why);
    return XDNN_ERR_BAD_MODEL;
  }
  TfliteRefusal refusal = TfliteRefusal::kNone;
  const bool readable =
      readTfliteGraph(network->bytes.data(), network->bytes.size(), network->graph, why, &refusal);
  network->xnnpackRefusal = readable ? xnnpackRefusal(network->graph) : why;
  Graph described;
  if (!readable) {
    // Arm NN 20.08's parser trusts a file's structure (it dereferences
    // options a file only names, for one, and asserts on several scales):
    // what the runtime's own reading refuses never reaches it.
    writeDiagnostic("TFLite model refused: " + why);
    return refusal == TfliteRefusal::kUnsupported ? XDNN_ERR_UNSUPPORTED : XDNN_ERR_BAD_MODEL;
  }
  if (armnnAvailable()) {
    // What Arm NN takes it describes; what it does not take loads only when
    // XNNPACK runs it, and then on XNNPACK alone.
    // A network Arm NN 20.08 would compute wrongly without an error, or
    // abort on, counts as one it does not take.
    if (parseArmnn(network->bytes, network->graph, network->armnn, described, network->armnnRefusal) == XDNN_OK) {
      // A successful parse is not enough: a known fault drops the parsed network again, and from
      // here on it is treated like one the parser refused. An empty text means no fault was found.
      network->armnnRefusal = armnnKnownFault(network->graph);
      if (!network->armnnRefusal.empty()) network->armnn.reset();
    }
    if (!network->armnn) {
      if (!network->xnnpackRefusal.empty()) {
        writeDiagnostic("TFLite model refused: " + network->armnnRefusal);
        return XDNN_ERR_UNSUPPORTED;
      }
      // parseArmnn may already have filled this in. Since describeTfliteGraph appends, keeping the
      // old entries would list inputs and outputs twice.
      described = Graph();
    }
  } else {
    network->armnnRefusal = "this runtime was built without Arm NN";
    if (!network->xnnpackRefusal.empty()) {
      writeDiagnostic("TFLite model refused: " + network->xnnpackRefusal + " (this runtime has no Arm NN)");
      return XDNN_ERR_UNSUPPORTED;
    }
  }
  if (!network->armnn && !describeTfliteGraph(network->graph, described, why)) {
    writeDiagnostic("TFLite model refused: " + why);
    return XDNN_ERR_UNSUPPORTED;
  }
  // The caller's graph and result are assigned only here, so they are untouched on every failing
  // return above.
  graph = std::move(described);
  result = std::move(network);
  return XDNN_OK;
}

int createTfliteExecutor(const std::shared_ptr<const TfliteNetwork>& network, const TfliteRequest& request,
                         std::unique_ptr<TfliteExecutor>& executor, std::string& backend) {
  const Forced forced = forcedBackend();
  const bool cpu = xdnnInferenceKind(request.inferenceType) == XDNN_KIND_THREADS;
  const int threads = request.threads > 1 ? request.threads : 1;
  const std::string session = "session '" + request.session + "'";
  // Starts as the refusal recorded at load time and is overwritten if making the XNNPACK executor
  // fails, so it explains in both cases why XNNPACK is not used. The final note quotes it.
  std::string why = network->xnnpackRefusal;
  const bool armnnForced = forced == Forced::kArmnn || forced == Forced::kCpuRef;
  if (cpu && !armnnForced) {
    if (why.empty()) {
      const int made = createXnnpackExecutor(network, network->graph, threads, executor, why);
      if (made == XDNN_OK) {
        backend = "XNNPACK";
        writeNote(session + " runs TFLite on XNNPACK, " + threadCount(threads));
        return XDNN_OK;
      }
      // Running out of memory ends the attempt here. Other failures fall through to Arm NN, unless
      // XNNPACK is forced or there is no Arm NN network to fall back to.
      if (made == XDNN_ERR_NO_MEMORY) {
        writeDiagnostic(session + " not made: " + why);
        return made;
      }
    }
    if (forced == Forced::kXnnpack || !armnnAvailable() || !network->armnn) {
      writeDiagnostic(session + " not made: XNNPACK cannot run this network: " + why);
      return XDNN_ERR_UNSUPPORTED;
    }
  }
  if (!armnnAvailable()) {
    writeDiagnostic("inference type " + std::to_string(request.inferenceType) + " runs on the Arm NN backend " +
                    tfliteBackendList(request.inferenceType) +
                    ", which is not available (this runtime was built without Arm NN)");
    return XDNN_ERR_UNSUPPORTED;
  }
  // Reached by the other inference types, and by CPU types with Arm NN forced, when the network
  // was loaded for XNNPACK alone.
  if (!network->armnn) {
    writeDiagnostic(session + " not made: Arm NN cannot run this network: " + network->armnnRefusal);
    return XDNN_ERR_UNSUPPORTED;
  }
  const int made =
      createArmnnExecutor(*network->armnn, request.inferenceType, forced == Forced::kCpuRef, executor, backend);
  if (made != XDNN_OK) return made;
  std::string reason;
  // The reason is given only for CPU types, the ones for which Arm NN was not the first choice.
  if (armnnForced && cpu) {
    reason = " (forced by XDNN_HOST_TFLITE_BACKEND)";
  } else if (cpu) {
    reason = " (XNNPACK: " + why + ")";
  }
  writeNote(session + " runs TFLite on " + backend + reason);
  return XDNN_OK;
}

}  // namespace xdnn_host
