// SPDX-License-Identifier: Apache-2.0
// Networks shaped as TF's converter writes them (tests/xdnn/networks/): a
// MobileNetV2 at 224 and a U-Net denoiser at 640 x 480, each in float32,
// uint8 and int8 (float32 at the edges), through XDNNHelper::run, one
// thread:
//   <Net><Type>        XNNPACK (ours) against Arm NN's reference backend
//                      CpuRef (baseline) on the same work, as Arm NN 20.08
//                      takes it and computes it right (*_armnn.txt here):
//                      MobileNetV2 with SAME stride-2 depthwise convolutions
//                      for its PADs, the U-Net with a 3-input transposed
//                      convolution and legacy upsampling.
//   <Net><Type>Direct  XDNNHelper::run on XNNPACK against the same XNNPACK
//                      subgraph run directly (defined by the runtime's own
//                      builder, set up once over the same buffers).
// XDNN_HOST_TFLITE_BACKEND forces each helper's back end.
#include <benchmark/benchmark.h>
#include <xnnpack.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hux/xdnn_helper.h"
#include "support/bench_measure.h"
#include "tflite/tflite_graph.h"
#include "tflite/tflite_xnnpack_subgraph.h"

#include "denoise_helper.h"

namespace {

struct Network {
  const char* name;
  const char* baselineName;  // what CpuRef runs
  const char* input;
  const char* output;
};
const Network kMobileNet = {"mobilenet_v2_224", "mobilenet_v2_224_armnn", "image", "probabilities"};
const Network kUnet = {"unet_denoise_640x480", "unet_denoise_640x480_armnn", "luma", "denoised"};

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string modelPath(const char* name, const char* type) {
  return std::string(XAMO_NETWORK_DIR) + "/" + name + "_" + type + ".tflite";
}

// The model tool's input and room for the output, with the bytes XNNPACK
// may read past an input it takes in place.
struct Buffers {
  std::vector<uint8_t> input, output;
  Buffers(const char* name, const char* type, size_t outputBytes) {
    input = readFile(std::string(XAMO_NETWORK_DIR) + "/" + name + "_" + type + ".0.in");
    input.resize(input.size() + 64);
    output.assign(outputBytes, 0);
  }
  int inputBytes() const { return static_cast<int>(input.size()); }
};

size_t outputBytes(const Network& n, const char* type) {
  const size_t elements = n.output == std::string("probabilities") ? 1000 : 640 * 480;
  return elements * (std::string(type) == "uint8" ? 1 : 4);
}

// uint8 takes and gives its codes (inference type 3), the others float32.
int inferTypeOf(const char* type) { return std::string(type) == "uint8" ? 3 : 1; }

void helperRun(benchmark::State& state, const Network& n, const char* type, const char* backend) {
  xamo_bench::setCallLog(0);
  const bool reference = std::string(backend) == "cpuref";
  Buffers buffers(n.name, type, outputBytes(n, type));
  hux::XDNNHelper helper(inferTypeOf(type));
  const std::string model = modelPath(reference ? n.baselineName : n.name, type);
  if (!xamo_bench::bindHelper(state, helper, model.c_str(), inferTypeOf(type), backend, n.input,
                              buffers.input.data(), buffers.inputBytes(), n.output, buffers.output.data(),
                              static_cast<int>(buffers.output.size()))) {
    return;
  }
  // A CpuRef run takes seconds: timed only, no counted calls.
  if (reference) {
    for (auto _ : state) {
      if (helper.run() != 0) state.SkipWithError("run failed");
    }
  } else {
    xamo_bench::run(
        state, [&] {
          if (helper.run() != 0) state.SkipWithError("run failed");
        },
        2);
  }
  benchmark::DoNotOptimize(buffers.output.data());
  helper.deinit();
}

// The network's XNNPACK subgraph, as the runtime defines it, made into a
// runtime and run over the same buffers.
void directRun(benchmark::State& state, const Network& n, const char* type) {
  Buffers buffers(n.name, type, outputBytes(n, type));
  const std::vector<uint8_t> file = readFile(modelPath(n.name, type));
  xdnn_host::TfliteGraph graph;
  xdnn_host::XnnpackWeights weights;
  std::string why;
  if (!xdnn_host::readTfliteGraph(file.data(), file.size(), graph, why)) {
    state.SkipWithError("unreadable model");
    return;
  }
  xdnn_host::XnnpackSubgraph subgraph = xdnn_host::defineXnnpackSubgraph(graph, &weights, true, why);
  xnn_runtime_t runtime = nullptr;
  if (!subgraph || xnn_create_runtime_v2(subgraph.get(), nullptr, 0, &runtime) != xnn_status_success) {
    state.SkipWithError("XNNPACK refused the network");
    return;
  }
  const xnn_external_value external[2] = {{0, buffers.input.data()}, {1, buffers.output.data()}};
  if (xnn_setup_runtime(runtime, 2, external) != xnn_status_success) state.SkipWithError("setup failed");
  xamo_bench::run(
      state, [&] {
        if (xnn_invoke_runtime(runtime) != xnn_status_success) state.SkipWithError("run failed");
      },
      2);
  benchmark::DoNotOptimize(buffers.output.data());
  xnn_delete_runtime(runtime);
}

#define NETWORK_PAIRS(Name, network, type)                                                                 \
  void BM_##Name##_Ours(benchmark::State& state) { helperRun(state, network, type, "xnnpack"); }           \
  void BM_##Name##_Baseline(benchmark::State& state) { helperRun(state, network, type, "cpuref"); }        \
  void BM_##Name##Direct_Ours(benchmark::State& state) { helperRun(state, network, type, "xnnpack"); }     \
  void BM_##Name##Direct_Baseline(benchmark::State& state) { directRun(state, network, type); }            \
  BENCHMARK(BM_##Name##_Ours)->Unit(benchmark::kMillisecond);                                              \
  BENCHMARK(BM_##Name##_Baseline)->Unit(benchmark::kMillisecond)->Iterations(1);                           \
  BENCHMARK(BM_##Name##Direct_Ours)->Unit(benchmark::kMillisecond);                                        \
  BENCHMARK(BM_##Name##Direct_Baseline)->Unit(benchmark::kMillisecond);

NETWORK_PAIRS(MobileNetV2Float, kMobileNet, "float")
NETWORK_PAIRS(MobileNetV2Uint8, kMobileNet, "uint8")
NETWORK_PAIRS(MobileNetV2Int8, kMobileNet, "int8")
NETWORK_PAIRS(UnetFloat, kUnet, "float")
NETWORK_PAIRS(UnetUint8, kUnet, "uint8")
NETWORK_PAIRS(UnetInt8, kUnet, "int8")

}  // namespace

BENCHMARK_MAIN();
